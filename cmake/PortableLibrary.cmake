# The portable library (shared and static), the tavrinel command, and their
# tests and benchmarks.

add_library(tavrinel_objects OBJECT
  src/convert.c
  src/module_table.c
  src/api.c
  ${TAV_GENERATED}/readings.c)
target_include_directories(tavrinel_objects
  PUBLIC ${CMAKE_SOURCE_DIR}/include
  PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(tavrinel_objects PRIVATE
  TAVRINEL_BUILDING TAVRINEL_VERSION="${PROJECT_VERSION}")
set_target_properties(tavrinel_objects PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  C_VISIBILITY_PRESET hidden)

add_library(tavrinel SHARED $<TARGET_OBJECTS:tavrinel_objects>)
set_target_properties(tavrinel PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
add_library(tavrinel_static STATIC $<TARGET_OBJECTS:tavrinel_objects>)
set_target_properties(tavrinel_static PROPERTIES OUTPUT_NAME tavrinel)
foreach(lib tavrinel tavrinel_static)
  target_include_directories(${lib} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include> $<INSTALL_INTERFACE:include>)
endforeach()

add_executable(tavrinel_cli src/cli/tavrinel.c)
target_link_libraries(tavrinel_cli PRIVATE tavrinel_static)
target_compile_definitions(tavrinel_cli PRIVATE TAVRINEL_VERSION="${PROJECT_VERSION}")
set_target_properties(tavrinel_cli PROPERTIES OUTPUT_NAME tavrinel)

include(GNUInstallDirs)
install(TARGETS tavrinel tavrinel_static tavrinel_cli)
install(FILES include/tavrinel.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(TAVRINEL_TESTS)
  add_subdirectory(tests)
endif()
if(TAVRINEL_BENCHMARKS)
  add_subdirectory(bench)
endif()
if(TAVRINEL_FUZZERS)
  add_subdirectory(fuzz)
endif()
