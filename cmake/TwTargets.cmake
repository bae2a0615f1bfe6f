# Helpers that keep each folder's CMakeLists short and let modules be added without touching shared files.

# tw_engine_module(<name> [DEPS <targets>...])
# Builds every .cpp in the calling folder (recursively) into the static library tw_<name>, alias tw::<name>.
# Public headers are included as "<name>/header.hpp" (the engine/ folder is on the include path).
function(tw_engine_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(srcs)
    add_library(tw_${name} STATIC ${srcs})
    target_include_directories(tw_${name} PUBLIC ${PROJECT_SOURCE_DIR}/engine)
    target_link_libraries(tw_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(tw_${name} INTERFACE)
    target_include_directories(tw_${name} INTERFACE ${PROJECT_SOURCE_DIR}/engine)
    target_link_libraries(tw_${name} INTERFACE ${ARG_DEPS})
  endif()
  add_library(tw::${name} ALIAS tw_${name})
endfunction()

# tw_add_gtest(<name> SOURCES <files>... LIBS <targets>... [LABELS <labels>...])
# One GoogleTest executable; every TEST becomes its own CTest case, so ctest -j runs them in parallel.
function(tw_add_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    # Death tests re-run the test binary instead of forking it: a forked child of a process with worker
    # threads (asset server, log writer) can deadlock on a lock one of them held.
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "GTEST_DEATH_TEST_STYLE=threadsafe" LABELS "${ARG_LABELS}"
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# tw_add_bench(<name> SOURCES <files>... LIBS <targets>...)
function(tw_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  set_property(GLOBAL APPEND PROPERTY TW_BENCHMARKS ${name})
endfunction()

# Adds every folder below <dir> that holds a CMakeLists.txt. Such folders never add subdirectories themselves.
function(tw_add_leaf_dirs dir)
  file(GLOB_RECURSE lists RELATIVE ${dir} CONFIGURE_DEPENDS ${dir}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(l ${lists})
    get_filename_component(d ${l} DIRECTORY)
    add_subdirectory(${dir}/${d} ${CMAKE_CURRENT_BINARY_DIR}/${d})
  endforeach()
endfunction()
