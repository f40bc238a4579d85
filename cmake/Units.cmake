# The standard and Qt headers most units include, parsed once per library instead of once per
# unit (about half of a unit's compile time).  Only system headers, so that the compiler cache
# serves the precompiled set to a clone elsewhere; a unit still includes what it uses.
set(FG_UNIT_PCH_HEADERS <algorithm> <array> <cerrno> <cstdint> <cstdio> <cstdlib> <cstring>
  <filesystem> <functional> <map> <memory> <optional> <string> <string_view> <utility> <vector>)
set(FG_UNIT_PCH_QT_HEADERS <QApplication> <QFile> <QImage> <QKeyEvent> <QPainter> <QPointer>
  <QString> <QTimer> <QWidget>)

# A unit library is every .cpp of one folder (one source pair per unit), so that adding a
# unit never means editing a build file.  Include paths are relative to the repository root:
#   #include "framework/runtime/text/Strings.h"
function(fg_unit_library name)
  cmake_parse_arguments(ARG "QT" "" "DIRS;DEPS;EXCLUDE" ${ARGN})
  set(_srcs)
  set(_hdrs)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB _s CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    file(GLOB _h CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.h)
    list(APPEND _srcs ${_s})
    list(APPEND _hdrs ${_h})
  endforeach()
  foreach(x IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM _srcs ${PROJECT_SOURCE_DIR}/${x})
  endforeach()
  if(NOT _srcs)
    # An empty layer still gives a target, so that later layers can name it.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${_srcs} ${_hdrs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_precompile_headers(${name} PRIVATE ${FG_UNIT_PCH_HEADERS} ${FG_UNIT_PCH_QT_HEADERS})
  else()
    target_precompile_headers(${name} PRIVATE ${FG_UNIT_PCH_HEADERS})
  endif()
endfunction()

# What every test program shares, compiled once per tree: the test main (one for programs
# without Qt, one that starts a QApplication), and the precompiled standard, GoogleTest and Qt
# headers.  Only system headers go into the precompiled set, so that it changes with the
# system, never with the checkout, and the compiler cache serves it to a clone elsewhere.
set(FG_TEST_PCH_HEADERS <gtest/gtest.h> <algorithm> <array> <chrono> <cstdint> <cstdio> <cstdlib>
  <cstring> <filesystem> <fstream> <functional> <map> <memory> <optional> <set> <sstream> <string>
  <thread> <vector>)
set(FG_TEST_PCH_QT_HEADERS <QApplication> <QCoreApplication> <QImage> <QKeyEvent> <QMouseEvent>
  <QPainter> <QWidget>)
function(fg_test_common)
  if(TARGET fg_test_main)
    return()
  endif()
  foreach(kind plain qt)
    set(_t fg_test_main)
    if(kind STREQUAL qt)
      set(_t fg_test_main_qt)
    endif()
    add_library(${_t} OBJECT ${PROJECT_SOURCE_DIR}/tests/common/TestMain.cpp)
    target_include_directories(${_t} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${_t} PRIVATE GTest::gtest)
    target_compile_options(${_t} PRIVATE ${FG_TEST_SOURCE_OPTIONS})
    if(kind STREQUAL qt)
      target_compile_definitions(${_t} PRIVATE FG_TEST_WITH_QT=1)
      target_link_libraries(${_t} PRIVATE Qt6::Widgets)
      target_precompile_headers(${_t} PRIVATE ${FG_TEST_PCH_HEADERS} ${FG_TEST_PCH_QT_HEADERS})
    else()
      target_precompile_headers(${_t} PRIVATE ${FG_TEST_PCH_HEADERS})
    endif()
  endforeach()
endfunction()

# Test sources are compiled without optimisation: the code under test keeps its tree's flags
# (sanitizers, or release), and the tests' own bodies, most of a tree's compile time, take
# half the time at -O0 (their sanitizer instrumentation stays).
set(FG_TEST_SOURCE_OPTIONS -O0)

# Test sources are compiled in batches of this many, one file including the next: the
# headers, templates and inline functions they share are compiled once per batch, not once
# per source, which takes a third of the time.  The batch files include their sources by paths
# relative to the checkout, so the compiler cache keys stay the same in every clone.  Off, each
# source is compiled alone (to find a fault that a batch hides, or compile one file quickly).
option(FG_TEST_UNITY "Compile the test sources in batches" ON)
set(FG_TEST_UNITY_BATCH 8 CACHE STRING "Test sources compiled together in one batch")
function(fg_unity_batches out name)
  set(_batches)
  set(_content "")
  set(_count 0)
  set(_index 0)
  list(LENGTH ARGN _left)
  foreach(src IN LISTS ARGN)
    file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${src})
    string(APPEND _content "#include \"${_rel}\"\n")
    math(EXPR _count "${_count} + 1")
    math(EXPR _left "${_left} - 1")
    if(_count EQUAL FG_TEST_UNITY_BATCH OR _left EQUAL 0)
      set(_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_batches/batch-${_index}.cpp)
      # Written only when its list changes, so that a new configure compiles nothing again.
      file(CONFIGURE OUTPUT ${_file} CONTENT "// Generated: the test sources compiled together.\n${_content}")
      list(APPEND _batches ${_file})
      set(_content "")
      set(_count 0)
      math(EXPR _index "${_index} + 1")
    endif()
  endforeach()
  # A fixture in an unnamed namespace of an included source is still this batch's own.
  set_source_files_properties(${_batches} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
  set(${out} ${_batches} PARENT_SCOPE)
endfunction()

# A test executable is every .cpp of one tests/ folder and its SUBDIRS, with the shared test
# main.  QT starts a QApplication on the offscreen platform before the tests run.  SHARDS n
# splits its CTest entry into n that run side by side (GoogleTest's sharding: each test in
# exactly one), for a program whose tests share nothing outside their own scratch folders.
function(fg_test_executable name dir)
  cmake_parse_arguments(ARG "QT" "SHARDS" "DEPS;SUBDIRS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
  foreach(sub IN LISTS ARG_SUBDIRS)
    file(GLOB _s CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/${sub}/*.cpp)
    list(APPEND _srcs ${_s})
  endforeach()
  if(NOT _srcs)
    return()
  endif()
  list(SORT _srcs)
  fg_test_common()
  set(_main fg_test_main)
  if(ARG_QT)
    set(_main fg_test_main_qt)
  endif()
  if(FG_TEST_UNITY)
    fg_unity_batches(_compiled ${name} ${_srcs})
    # Each source is compiled inside its batch; listed too, for editors.
    set_source_files_properties(${_srcs} PROPERTIES HEADER_FILE_ONLY ON)
  else()
    set(_compiled)
  endif()
  add_executable(${name} ${_compiled} ${_srcs} $<TARGET_OBJECTS:${_main}>)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest)
  target_compile_options(${name} PRIVATE ${FG_TEST_SOURCE_OPTIONS})
  # The test main's precompiled headers serve every test source of the same kind.
  target_precompile_headers(${name} REUSE_FROM ${_main})
  # No compile line names the checkout's folder (tests/common/TestPaths.h finds the trees at run
  # time), so a clone elsewhere takes every unit from the compiler cache.
  if(ARG_QT)
    target_compile_definitions(${name} PRIVATE FG_TEST_WITH_QT=1)
    target_link_libraries(${name} PRIVATE Qt6::Widgets)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    fg_plugins_beside(${name})
  endif()
  # One CTest entry per executable keeps the run cheap; gtest filters pick single tests.
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1;FG_TEST_OUTPUT=${PROJECT_BINARY_DIR}/test-output"
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
  if(ARG_SHARDS)
    # The first shard keeps the program's name, so entries that copy its ENVIRONMENT still
    # find it; the shard's own variables live apart, where such a copy does not take them.
    math(EXPR _last "${ARG_SHARDS} - 1")
    foreach(_i RANGE ${_last})
      set(_entry ${name})
      if(_i GREATER 0)
        set(_entry ${name}_shard_${_i})
        add_test(NAME ${_entry} COMMAND ${name} --gtest_brief=1)
        get_test_property(${name} ENVIRONMENT _env)
        set_tests_properties(${_entry} PROPERTIES ENVIRONMENT "${_env}" WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
      endif()
      set_property(TEST ${_entry} PROPERTY ENVIRONMENT_MODIFICATION
        "GTEST_TOTAL_SHARDS=set:${ARG_SHARDS}" "GTEST_SHARD_INDEX=set:${_i}")
    endforeach()
  endif()
endfunction()

# A fuzz target defines LLVMFuzzerTestOneInput.  With libFuzzer (clang) it is a real fuzzer;
# otherwise it links a small driver that replays files and seeded random inputs, and CTest
# runs that driver over the target's corpus folder.
function(fg_fuzz_target name src)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(FG_LIBFUZZER)
    add_executable(${name} ${PROJECT_SOURCE_DIR}/fuzz/${src})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    # The replay driver is compiled once and linked into every target.
    if(NOT TARGET fg_fuzz_replay_driver)
      add_library(fg_fuzz_replay_driver OBJECT ${PROJECT_SOURCE_DIR}/fuzz/ReplayDriver.cpp)
    endif()
    add_executable(${name} ${PROJECT_SOURCE_DIR}/fuzz/${src} $<TARGET_OBJECTS:fg_fuzz_replay_driver>)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  if(FG_TESTS AND NOT FG_LIBFUZZER)
    set(_corpus ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
    add_test(NAME ${name} COMMAND ${name} --runs=2000 ${_corpus})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
  endif()
endfunction()

# A plugin of the program (framework/visual/core/Plugins.h): every .cpp of one folder, built as
# the module "lib<name>.so" beside the program, which loads it when its service is first used.
# Only its interface function is exported.  fg_plugins_beside puts the plugins beside another
# program of the build that may load them (tests, benchmarks).
set(FG_PLUGIN_FOLDER ${PROJECT_BINARY_DIR}/app)
function(fg_plugin name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  file(GLOB _s CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${ARG_DIR}/*.cpp)
  file(GLOB _h CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${ARG_DIR}/*.h)
  add_library(${name} MODULE ${_s} ${_h})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES PREFIX "lib" SUFFIX ".so" CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON LIBRARY_OUTPUT_DIRECTORY ${FG_PLUGIN_FOLDER})
  set_property(GLOBAL APPEND PROPERTY FG_PLUGINS ${name})
endfunction()

# Copies of the plugins in the folder of each target's program, kept up to date with them
# (one copy per folder, shared by the programs in it).
function(fg_plugins_beside)
  get_property(_plugins GLOBAL PROPERTY FG_PLUGINS)
  foreach(target IN LISTS ARGN)
    if(NOT TARGET ${target})
      continue()
    endif()
    get_target_property(_dir ${target} BINARY_DIR)
    if(_dir STREQUAL FG_PLUGIN_FOLDER)
      add_dependencies(${target} ${_plugins})
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "fg_plugins_in_${_dir}" _copies)
    if(NOT TARGET ${_copies})
      set(_outputs)
      foreach(p IN LISTS _plugins)
        add_custom_command(OUTPUT ${_dir}/lib${p}.so
          COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${p}> ${_dir}/lib${p}.so
          DEPENDS ${p} VERBATIM)
        list(APPEND _outputs ${_dir}/lib${p}.so)
      endforeach()
      add_custom_target(${_copies} DEPENDS ${_outputs})
    endif()
    add_dependencies(${target} ${_copies})
  endforeach()
endfunction()
