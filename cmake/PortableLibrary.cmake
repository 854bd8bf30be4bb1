# The portable library (shared and static), the tavrinel command, their
# installation as a CMake package and a pkg-config module, and their tests
# and benchmarks.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBZIP REQUIRED libzip)
# libgsf: its headers only; src/document/ole.cpp opens the library itself.
pkg_check_modules(LIBGSF REQUIRED libgsf-1)
find_package(EXPAT REQUIRED)
find_package(ZLIB REQUIRED)
add_library(tavrinel_objects OBJECT ${TAV_LIBRARY_SOURCES} ${TAV_DOCUMENT_SOURCES})
target_include_directories(tavrinel_objects
  PUBLIC ${CMAKE_SOURCE_DIR}/include
  PRIVATE ${CMAKE_SOURCE_DIR}/src ${LIBZIP_INCLUDE_DIRS} ${EXPAT_INCLUDE_DIRS} ${LIBGSF_INCLUDE_DIRS}
  ${ZLIB_INCLUDE_DIRS})
target_compile_definitions(tavrinel_objects PRIVATE
  TAVRINEL_BUILDING TAVRINEL_VERSION="${PROJECT_VERSION}")
set_target_properties(tavrinel_objects PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)

add_library(tavrinel SHARED $<TARGET_OBJECTS:tavrinel_objects>)
target_link_libraries(tavrinel PRIVATE ${LIBZIP_LIBRARIES} ${EXPAT_LIBRARIES} ZLIB::ZLIB ${CMAKE_DL_LIBS})
set_target_properties(tavrinel PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
add_library(tavrinel_static STATIC $<TARGET_OBJECTS:tavrinel_objects>)
set_target_properties(tavrinel_static PROPERTIES OUTPUT_NAME tavrinel)
foreach(lib tavrinel tavrinel_static)
  target_include_directories(${lib} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  add_library(Tavrinel::${lib} ALIAS ${lib})
endforeach()
# A C program linking the static library needs the C++ run-time library.
# and the libraries of documents, by their plain names (-lzip -lexpat ...).
set_target_properties(tavrinel_static PROPERTIES INTERFACE_LINK_LIBRARIES
  "$<$<LINK_LANGUAGE:C>:stdc++>;zip;expat;z;${CMAKE_DL_LIBS}")

find_package(Threads REQUIRED)
add_library(tavrinel_cli_options STATIC src/cli/options.cpp)
target_link_libraries(tavrinel_cli_options PUBLIC tavrinel_static)
add_executable(tavrinel_cli src/cli/main.cpp src/cli/io.cpp src/cli/parallel.cpp src/cli/documents.cpp
                            src/cli/text.cpp)
target_link_libraries(tavrinel_cli PRIVATE tavrinel_cli_options tavrinel_static Threads::Threads)
set_target_properties(tavrinel_cli PROPERTIES OUTPUT_NAME tavrinel)

# The man pages, each made from the same option list as its --help, by one
# tool for both.
add_executable(tavrinel_man_page tools/man_page.cpp)
target_include_directories(tavrinel_man_page PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(tavrinel_man_page PRIVATE tavrinel_cli_options tavrinel_server_options tavrinel_static)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/tavrinel.1
  COMMAND tavrinel_man_page tavrinel ${CMAKE_SOURCE_DIR}/doc/tavrinel.1.in ${CMAKE_BINARY_DIR}/tavrinel.1
          ${PROJECT_VERSION}
  DEPENDS tavrinel_man_page ${CMAKE_SOURCE_DIR}/doc/tavrinel.1.in
  COMMENT "Making the man page"
  VERBATIM)
add_custom_target(man_page ALL DEPENDS ${CMAKE_BINARY_DIR}/tavrinel.1)

install(TARGETS tavrinel tavrinel_static EXPORT TavrinelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS tavrinel_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/tavrinel.h include/tavrinel.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_BINARY_DIR}/tavrinel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES LICENSE NOTICES DESTINATION ${CMAKE_INSTALL_DOCDIR})

# find_package(Tavrinel): Tavrinel::tavrinel and Tavrinel::tavrinel_static.
set(TAV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tavrinel)
install(EXPORT TavrinelTargets NAMESPACE Tavrinel:: DESTINATION ${TAV_CMAKE_DIR})
configure_package_config_file(cmake/TavrinelConfig.cmake.in
  ${CMAKE_BINARY_DIR}/TavrinelConfig.cmake INSTALL_DESTINATION ${TAV_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/TavrinelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/TavrinelConfig.cmake ${CMAKE_BINARY_DIR}/TavrinelConfigVersion.cmake
  DESTINATION ${TAV_CMAKE_DIR})

# pkg-config --cflags --libs tavrinel
# Relative to the file's own folder, so that an install under any prefix
# (cmake --install --prefix) finds itself.
file(RELATIVE_PATH TAV_PC_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" TAV_PC_PREFIX "${TAV_PC_PREFIX}")
configure_file(cmake/tavrinel.pc.in ${CMAKE_BINARY_DIR}/tavrinel.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/tavrinel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The Python extension, beside the library (pip install ./python builds the
# same from python/setup.py).
if(TAVRINEL_PYTHON)
  find_package(Python3 REQUIRED COMPONENTS Interpreter Development.Module)
  find_package(pybind11 CONFIG REQUIRED)
  pybind11_add_module(tavrinel_python python/tavrinel/_tavrinel.cpp)
  target_link_libraries(tavrinel_python PRIVATE tavrinel_static)
  set_target_properties(tavrinel_python PROPERTIES OUTPUT_NAME _tavrinel
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/python/tavrinel)
  file(GLOB TAV_PYTHON_FILES ${CMAKE_SOURCE_DIR}/python/tavrinel/*.py ${CMAKE_SOURCE_DIR}/python/tavrinel/*.pyi)
  file(COPY ${TAV_PYTHON_FILES} ${CMAKE_SOURCE_DIR}/python/tavrinel/py.typed
       DESTINATION ${CMAKE_BINARY_DIR}/python/tavrinel)
endif()

if(TAVRINEL_TESTS)
  add_subdirectory(tests)
endif()
if(TAVRINEL_BENCHMARKS)
  add_subdirectory(bench)
endif()
if(TAVRINEL_FUZZERS)
  add_subdirectory(fuzz)
endif()

# tavrinel-server, the conversion over HTTP (libmicrohttpd, nlohmann-json),
# and its systemd unit.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MICROHTTPD REQUIRED IMPORTED_TARGET libmicrohttpd)
find_package(nlohmann_json 3.10 REQUIRED)
add_library(tavrinel_server_options STATIC src/server/options.cpp)
target_include_directories(tavrinel_server_options PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/src)
# The page's folder from the server's: found at run time from where the
# server is, so that it follows the prefix of any install.
file(RELATIVE_PATH TAV_WEB_FROM_BINDIR /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_DATADIR}/tavrinel/web)
target_compile_definitions(tavrinel_server_options PRIVATE TAVRINEL_WEB_FROM_BINDIR="${TAV_WEB_FROM_BINDIR}")
add_executable(tavrinel_server src/server/main.cpp src/server/http.cpp src/server/service.cpp)
target_include_directories(tavrinel_server PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(tavrinel_server PRIVATE tavrinel_server_options tavrinel_static PkgConfig::MICROHTTPD
                      nlohmann_json::nlohmann_json Threads::Threads)
set_target_properties(tavrinel_server PROPERTIES OUTPUT_NAME tavrinel-server)
# Its man page, made from the same option list as --help.
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/tavrinel-server.1
  COMMAND tavrinel_man_page tavrinel-server ${CMAKE_SOURCE_DIR}/doc/tavrinel-server.1.in
          ${CMAKE_BINARY_DIR}/tavrinel-server.1 ${PROJECT_VERSION}
  DEPENDS tavrinel_man_page ${CMAKE_SOURCE_DIR}/doc/tavrinel-server.1.in
  COMMENT "Making the server's man page"
  VERBATIM)
add_custom_target(server_man_page ALL DEPENDS ${CMAKE_BINARY_DIR}/tavrinel-server.1)
install(TARGETS tavrinel_server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The unit names the server where it is installed: made at install time,
# from the prefix of that install (cmake --install --prefix).
install(CODE "
  set(CMAKE_INSTALL_FULL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  configure_file(${CMAKE_SOURCE_DIR}/cmake/tavrinel-server.service.in
                 ${CMAKE_BINARY_DIR}/install/tavrinel-server.service @ONLY)")
install(FILES ${CMAKE_BINARY_DIR}/install/tavrinel-server.service DESTINATION lib/systemd/system)
install(FILES ${CMAKE_BINARY_DIR}/tavrinel-server.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES doc/openapi.yaml DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME tavrinel-server-openapi.yaml)
# The web page, from the WebAssembly build (./dev.sh js), when it is built.
set(TAVRINEL_WEB_PAGE ${CMAKE_SOURCE_DIR}/build/wasm/web CACHE PATH "The built web page that is installed")
install(DIRECTORY ${TAVRINEL_WEB_PAGE}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tavrinel/web OPTIONAL)
