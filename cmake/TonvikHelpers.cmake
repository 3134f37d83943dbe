# Small helpers shared by the build files.

# Collects the .cpp files below DIR into VAR. Files under a "juce" subfolder are
# left out: they need JUCE and are compiled into the JUCE library instead.
function(tonvik_glob_sources VAR DIR)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/${DIR}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/${DIR}/*.c)
  list(FILTER found EXCLUDE REGEX "/${DIR}/(.*/)?juce/")
  set(${VAR} ${found} PARENT_SCOPE)
endfunction()

# A static library from SOURCES; a folder that has no sources yet still gives a
# (empty) library, so that everything linking it builds.
function(tonvik_add_library NAME)
  set(sources ${ARGN})
  if(NOT sources)
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${NAME}_empty.cpp)
    if(NOT EXISTS ${empty})
      file(WRITE ${empty} "// no sources yet\n")
    endif()
    set(sources ${empty})
  endif()
  add_library(${NAME} STATIC ${sources})
endfunction()

# Gives TARGET the include folders and definitions of the JUCE library and links
# it, without compiling any JUCE module again.
function(tonvik_use_juce TARGET)
  target_include_directories(${TARGET} PRIVATE
    $<TARGET_PROPERTY:Tonvik3,INCLUDE_DIRECTORIES>)
  target_compile_definitions(${TARGET} PRIVATE
    $<TARGET_PROPERTY:Tonvik3,COMPILE_DEFINITIONS>)
  target_link_libraries(${TARGET} PRIVATE Tonvik3)
endfunction()

# One GoogleTest program from the .cpp files directly in tests/DIR.
#   tonvik_add_test_dir(NAME DIR [JUCE] [SERIAL] [LIBS lib...])
# A JUCE program is made only for a DIR in TONVIK_JUCE_TEST_DIRS, when that
# list is set.
# SERIAL runs the program's tests one at a time (tests that open windows on
# the one Xvfb display of the test run).
function(tonvik_add_test_dir NAME DIR)
  cmake_parse_arguments(ARG "JUCE;SERIAL" "" "LIBS" ${ARGN})
  if(ARG_JUCE AND TONVIK_JUCE_TEST_DIRS AND NOT DIR IN_LIST TONVIK_JUCE_TEST_DIRS)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/${DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${NAME} ${sources})
  tonvik_unity_build(${NAME})
  target_compile_options(${NAME} PRIVATE ${TONVIK_WARNINGS} ${TONVIK_TEST_OPTIONS})
  target_include_directories(${NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${NAME} PRIVATE
    TONVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TONVIK_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(ARG_JUCE)
    tonvik_use_juce(${NAME})
    target_link_libraries(${NAME} PRIVATE tonvik_test_main_juce)
    target_precompile_headers(${NAME} REUSE_FROM tonvik_test_pch_juce)
  else()
    target_link_libraries(${NAME} PRIVATE GTest::gtest_main)
    target_precompile_headers(${NAME} REUSE_FROM tonvik_test_pch)
  endif()
  target_link_libraries(${NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  set(properties ENVIRONMENT "TONVIK_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(ARG_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  # Tests named in TONVIK_FIXED_PORT_TESTS_<NAME> (a GoogleTest filter) bind
  # the fixed local UDP ports of the network and display links: they share one
  # lock across every program, the other tests run side by side as usual.
  set(port_tests "${TONVIK_FIXED_PORT_TESTS_${NAME}}")
  if(port_tests)
    gtest_discover_tests(${NAME}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
      TEST_FILTER "-${port_tests}"
      PROPERTIES ${properties})
    gtest_discover_tests(${NAME}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
      TEST_FILTER "${port_tests}"
      PROPERTIES ${properties} RESOURCE_LOCK udp_ports_2117_2118)
  else()
    gtest_discover_tests(${NAME}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
      PROPERTIES ${properties})
  endif()
endfunction()

# One Google Benchmark program from one .cpp file.
#   tonvik_add_bench(NAME SOURCE [JUCE] [LIBS lib...])
function(tonvik_add_bench NAME SOURCE)
  cmake_parse_arguments(ARG "JUCE" "" "LIBS" ${ARGN})
  add_executable(${NAME} ${SOURCE})
  target_compile_options(${NAME} PRIVATE ${TONVIK_WARNINGS})
  target_include_directories(${NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  if(ARG_JUCE)
    tonvik_use_juce(${NAME})
    target_precompile_headers(${NAME} REUSE_FROM tonvik_bench_pch_juce)
  endif()
  target_link_libraries(${NAME} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()
