# Tavrinel.dll: the 32-bit Windows module, its import library, and its tests
# (under Wine and on the host).
enable_language(RC)

add_custom_command(
  OUTPUT ${TAV_GENERATED}/version.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TAV_GENERATED}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/res/version_resource.py
          ${PROJECT_VERSION} ${TAV_GENERATED}/version.bin
  DEPENDS ${CMAKE_SOURCE_DIR}/res/version_resource.py
  VERBATIM)

add_library(Tavrinel SHARED
  src/dll/export.cpp
  src/dll/module_win32.cpp
  src/dll/Tavrinel.def
  res/Tavrinel.rc)
target_include_directories(Tavrinel PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(Tavrinel PRIVATE TAVRINEL_BUILDING)
set_source_files_properties(res/Tavrinel.rc PROPERTIES
  OBJECT_DEPENDS "${TAV_GENERATED}/readings.rc;${TAV_GENERATED}/version.bin;${CMAKE_SOURCE_DIR}/res/Tavrinel.manifest")
target_include_directories(Tavrinel PRIVATE ${TAV_GENERATED} ${CMAKE_SOURCE_DIR}/res)
set_target_properties(Tavrinel PROPERTIES
  PREFIX "" OUTPUT_NAME Tavrinel
  IMPORT_PREFIX "" IMPORT_SUFFIX ".lib")
# The file alone is enough to load: it uses no part of the C++ run-time
# library (no exceptions, no RTTI, no allocation), links what the compiler
# needs statically, and imports only system libraries.
target_compile_options(Tavrinel PRIVATE -fno-exceptions -fno-rtti)
target_link_options(Tavrinel PRIVATE -static-libgcc -static-libstdc++)
target_link_libraries(Tavrinel PRIVATE user32)
add_custom_command(TARGET Tavrinel POST_BUILD
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/set_resource_codepage.py
          $<TARGET_FILE:Tavrinel> 1252
  VERBATIM)

install(TARGETS Tavrinel RUNTIME DESTINATION bin ARCHIVE DESTINATION lib)
install(FILES include/tavrinel.h DESTINATION include)

if(TAVRINEL_TESTS)
  add_subdirectory(tests/windows)
endif()
if(TAVRINEL_BENCHMARKS)
  add_executable(bench_module bench/windows/bench_module.c)
  target_link_options(bench_module PRIVATE -static-libgcc)
  set_target_properties(bench_module PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  add_dependencies(bench_module Tavrinel)
endif()
