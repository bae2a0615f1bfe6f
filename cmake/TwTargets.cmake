# Helpers that keep each folder's CMakeLists short and let modules be added without touching shared files.

# The sanitizer tree links every module as a shared library: its sixty test binaries then share one copy of the
# game instead of each carrying all of it (GBs of disk, which a CI machine may not have). The Release tree, which
# players get and the benchmarks measure, stays static.
if(TW_SANITIZE)
  set(TW_MODULE_LIBRARY_TYPE SHARED)
else()
  set(TW_MODULE_LIBRARY_TYPE STATIC)
endif()

# tw_compile_alone(<sources>...)
# Keeps the calling folder's named sources out of the unity batches: each compiles as its own translation unit.
# For a source whose file-local names (a `logger()`, a test fixture) repeat those of a source batched with it, and
# for one that defines a library's implementation switch before the library's header, which a source batched
# before it would already have included. Call it in the folder that declares the target.
function(tw_compile_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# tw_engine_module(<name> [DEPS <targets>...])
# Builds every .cpp in the calling folder (recursively) into the library tw_<name>, alias tw::<name>.
# Public headers are included as "<name>/header.hpp" (the engine/ folder is on the include path).
function(tw_engine_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(srcs)
    add_library(tw_${name} ${TW_MODULE_LIBRARY_TYPE} ${srcs})
    target_include_directories(tw_${name} PUBLIC ${PROJECT_SOURCE_DIR}/engine)
    target_link_libraries(tw_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    tw_target_warnings(tw_${name})
  else()
    add_library(tw_${name} INTERFACE)
    target_include_directories(tw_${name} INTERFACE ${PROJECT_SOURCE_DIR}/engine)
    target_link_libraries(tw_${name} INTERFACE ${ARG_DEPS})
  endif()
  add_library(tw::${name} ALIAS tw_${name})
  tw_record_module(engine ${name} "${srcs}" "${ARG_DEPS};${ARG_PRIVATE_DEPS}" "" "")
endfunction()

# tw_record_module(<kind> <name> <sources> <deps> <engine deps> <headers>)
# Remembers what a module declares, so that the module-graph test (tests/tools/module_graph) can compare it with
# what the module's files include.
function(tw_record_module kind name srcs deps engine headers)
  set_property(GLOBAL APPEND PROPERTY TW_RECORDED_MODULES "${kind}:${name}")
  set_property(GLOBAL PROPERTY TW_MODULE_${kind}_${name}_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL PROPERTY TW_MODULE_${kind}_${name}_SOURCES "${srcs}")
  set_property(GLOBAL PROPERTY TW_MODULE_${kind}_${name}_DEPS "${deps}")
  set_property(GLOBAL PROPERTY TW_MODULE_${kind}_${name}_ENGINE "${engine}")
  set_property(GLOBAL PROPERTY TW_MODULE_${kind}_${name}_HEADERS "${headers}")
endfunction()

# tw_target_warnings(<target>)
# The project's warning set for one target (-Wall -Wextra -Wshadow); in the test build (TW_SANITIZE or Debug)
# warnings are errors. Every engine and game module, every test and benchmark and the executable use it.
function(tw_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow)
  if(TW_SANITIZE OR CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# tw_game_module(<name> [SOURCES <files>... | INTERFACE] [DEPS <game modules>...] [ENGINE <engine modules>...]
#                [LIBS <other targets>...] [HEADERS <files>...])
# One game module below src/: the library tw_game_<name>, alias tw::game::<name>. DEPS names the game
# modules it uses (short names: `items`, `building_model`), ENGINE the engine modules (`ecs`, `asset`), LIBS any
# other target; all are public, so a module's users see what its headers include. Without SOURCES the module is
# every .cpp of the calling folder and of its sub-folders, except sub-folders with a CMakeLists.txt of their own
# (those are modules of their own). A module without a .cpp, or marked INTERFACE, is an interface library. Headers are included as
# "<path below src>/header.hpp". The graph of DEPS must stay acyclic: a module may use only modules below it.
# In a folder that declares several modules, a header without a .cpp of the same name belongs to the module that
# names it in HEADERS.
function(tw_game_module name)
  cmake_parse_arguments(ARG "INTERFACE" "" "SOURCES;DEPS;ENGINE;LIBS;HEADERS" ${ARGN})
  if(ARG_INTERFACE)
    set(srcs)
  elseif(ARG_SOURCES)
    list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    set(srcs ${ARG_SOURCES})
  else()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    file(GLOB_RECURSE own_lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
    foreach(l ${own_lists})
      get_filename_component(d ${l} DIRECTORY)
      list(FILTER srcs EXCLUDE REGEX "^${d}/")
    endforeach()
  endif()
  set(deps)
  foreach(d ${ARG_DEPS})
    list(APPEND deps tw_game_${d})
  endforeach()
  foreach(e ${ARG_ENGINE})
    list(APPEND deps tw::${e})
  endforeach()
  list(APPEND deps ${ARG_LIBS})
  if(srcs)
    add_library(tw_game_${name} ${TW_MODULE_LIBRARY_TYPE} ${srcs})
    target_include_directories(tw_game_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(tw_game_${name} PUBLIC ${deps})
    tw_target_warnings(tw_game_${name})
  else()
    add_library(tw_game_${name} INTERFACE)
    target_include_directories(tw_game_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(tw_game_${name} INTERFACE ${deps})
  endif()
  add_library(tw::game::${name} ALIAS tw_game_${name})
  set_property(GLOBAL APPEND PROPERTY TW_GAME_MODULES ${name})
  list(TRANSFORM ARG_HEADERS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  tw_record_module(game ${name} "${srcs}" "${ARG_DEPS}" "${ARG_ENGINE}" "${ARG_HEADERS}")
endfunction()

# tw_add_gtest(<name> SOURCES <files>... LIBS <targets>... [LABELS <labels>...] [TIMEOUT <s>] [PROCESSORS <n>])
# One GoogleTest executable; every TEST becomes its own CTest case, so ctest -j runs them in parallel. PROCESSORS:
# how many of ctest's -j slots each case takes (a case that keeps several cores busy).
function(tw_add_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT;PROCESSORS" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT TARGET tw_test_main)
    add_library(tw_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)
    target_link_libraries(tw_test_main PUBLIC GTest::gtest)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tw_test_main GTest::gtest GTest::gmock)
  tw_target_warnings(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # Empty values would shift the property list, so only those given are named.
  set(props TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  if(ARG_PROCESSORS)
    list(APPEND props PROCESSORS ${ARG_PROCESSORS})
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    # The death-test style is set by the binary's own main (tests/support/test_main.cpp), not by ctest, so a
    # binary behaves the same run by hand.
    PROPERTIES ${props}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# tw_add_bench(<name> SOURCES <files>... LIBS <targets>...)
function(tw_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  tw_target_warnings(${name})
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
