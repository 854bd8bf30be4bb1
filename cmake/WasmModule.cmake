# The library for JavaScript, built with Emscripten: the core and the
# reader in WebAssembly, embedded in the browsers' loaders (one file each,
# so that nothing is fetched: the page works from file://).
#   js/dist/tavrinel-core.mjs  ES module, compiled asynchronously (browsers)
#   js/dist/tavrinel-core.cjs  CommonJS, compiled at require() (Node), from
#                              js/dist/tavrinel-core-node.wasm beside it
#   <build>/web/               the web page with a classic-script loader
# (Each links under its own name: the linker's intermediate files are named
# after the output's stem.)
# The words go in their compact form (a third of the size, gzipped), which
# the library decodes once.
list(TRANSFORM TAV_LIBRARY_SOURCES REPLACE "reader_tables\\.cpp$" "reader_tables_lean.cpp")
add_library(tavrinel_static STATIC ${TAV_LIBRARY_SOURCES} ${TAV_GENERATED}/reader_words_compact.cpp)
add_dependencies(tavrinel_static reader_words_compact)
target_include_directories(tavrinel_static PUBLIC ${CMAKE_SOURCE_DIR}/include PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(tavrinel_static PRIVATE TAVRINEL_BUILDING TAVRINEL_VERSION="${PROJECT_VERSION}"
                           TAVRINEL_COMPACT_WORDS)

set(TAV_WASM_EXPORTS "['_tj_reader_destroy','_tj_convert_into','_malloc','_free']")
set(TAV_WASM_COMMON -O3 -sSINGLE_FILE=1 -sALLOW_MEMORY_GROWTH=1 -sFILESYSTEM=0 -sEXPORTED_FUNCTIONS=${TAV_WASM_EXPORTS}
    "-sEXPORTED_RUNTIME_METHODS=['HEAPU16','HEAPU8','HEAPU32']")
set(TAV_JS_DIST ${CMAKE_SOURCE_DIR}/js/dist)

function(tavrinel_wasm name output)
  add_executable(${name} js/binding.cpp)
  target_link_libraries(${name} PRIVATE tavrinel_static)
  target_link_options(${name} PRIVATE ${TAV_WASM_COMMON} ${ARGN})
  set_target_properties(${name} PROPERTIES OUTPUT_NAME ${output} SUFFIX "")
endfunction()

tavrinel_wasm(tavrinel_wasm_esm tavrinel-core.mjs -sMODULARIZE=1 -sEXPORT_ES6=1 -sENVIRONMENT=web,worker)
# In Node the WebAssembly is a file beside its loader, read as it is: as
# base64 inside the script it took half the start-up (the script's 1.6 MB
# parsed, then decoded).
tavrinel_wasm(tavrinel_wasm_cjs tavrinel-core-node.cjs -sWASM_ASYNC_COMPILATION=0 -sENVIRONMENT=node -sSINGLE_FILE=0)
tavrinel_wasm(tavrinel_wasm_web tavrinel-core-web.js -sMODULARIZE=1 -sEXPORT_NAME=createTavrinelCore -sENVIRONMENT=web)

# The package's files and the page, assembled from the sources and the
# build: nothing generated is kept in the tree.
add_custom_target(js_package ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TAV_JS_DIST} ${CMAKE_BINARY_DIR}/web
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/NOTICES ${CMAKE_SOURCE_DIR}/js
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tavrinel_wasm_esm> ${TAV_JS_DIST}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tavrinel_wasm_cjs> ${TAV_JS_DIST}/tavrinel-core.cjs
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/tavrinel-core-node.wasm ${TAV_JS_DIST}
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR}/js/src/api.js -DESM=${TAV_JS_DIST}/api.mjs
          -DCJS=${TAV_JS_DIST}/api.cjs -DPLAIN=${CMAKE_BINARY_DIR}/web/api.js -P ${CMAKE_SOURCE_DIR}/cmake/wrap_js.cmake
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/web/index.html ${CMAKE_SOURCE_DIR}/web/app.js
          ${CMAKE_SOURCE_DIR}/web/style.css $<TARGET_FILE:tavrinel_wasm_web> ${CMAKE_BINARY_DIR}/web
  DEPENDS tavrinel_wasm_esm tavrinel_wasm_cjs tavrinel_wasm_web ${CMAKE_SOURCE_DIR}/js/src/api.js
          ${CMAKE_SOURCE_DIR}/web/index.html ${CMAKE_SOURCE_DIR}/web/app.js ${CMAKE_SOURCE_DIR}/web/style.css
  COMMENT "Assembling js/dist and the web page")
