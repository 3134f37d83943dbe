# Precompiled headers: the headers every translation unit of a kind parses
# again and again (JUCE's, GoogleTest's, the standard library's), parsed once
# per build folder and configuration. Only outside headers are listed: a change
# to one of our own headers never rebuilds a precompiled header, and a change
# to a .cpp rebuilds that one object.
#
# ccache caches compiles that use a precompiled header only with the
# sloppiness "pch_defines,time_macros"; the launcher passes it, so builds
# started with cmake --build hit the cache as the Makefile's do.

set(TONVIK_STD_PCH_HEADERS
  <algorithm> <array> <atomic> <cmath> <cstdint> <cstring> <functional> <map> <memory> <mutex> <string>
  <utility> <vector>)

set(TONVIK_JUCE_PCH_HEADERS
  <juce_core/juce_core.h>
  <juce_events/juce_events.h>
  <juce_audio_basics/juce_audio_basics.h>
  <juce_audio_devices/juce_audio_devices.h>
  <juce_audio_formats/juce_audio_formats.h>
  <juce_audio_processors/juce_audio_processors.h>
  <juce_graphics/juce_graphics.h>
  <juce_gui_basics/juce_gui_basics.h>
  <juce_opengl/juce_opengl.h>)

set(TONVIK_TEST_PCH_HEADERS <gtest/gtest.h> <gmock/gmock.h>)

if(CCACHE_PROGRAM)
  set(tonvik_launcher env "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
      ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${tonvik_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${tonvik_launcher})
endif()

# A program that only holds a precompiled header for the test or benchmark
# programs to reuse (target_precompile_headers REUSE_FROM). It is compiled as
# they are (a program: -fPIE; the warnings of our own code; with JUCE, the JUCE
# library's include folders and definitions), so that the header is valid for
# them; GCC refuses a header made with other settings (-Winvalid-pch).
# LIBS are the libraries whose usage requirements (definitions such as
# GoogleTest's) the reusing programs get.
# OPTIONS are further compile options the reusing programs have.
#   tonvik_add_pch_host(NAME [JUCE] HEADERS header... LIBS lib... OPTIONS option...)
function(tonvik_add_pch_host NAME)
  cmake_parse_arguments(ARG "JUCE" "" "HEADERS;LIBS;OPTIONS" ${ARGN})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${NAME}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// holds the precompiled header only\nint main()\n{\n    return 0;\n}\n")
  endif()
  add_executable(${NAME} ${source})
  set_target_properties(${NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  target_compile_options(${NAME} PRIVATE ${TONVIK_WARNINGS} ${ARG_OPTIONS})
  target_include_directories(${NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  if(ARG_JUCE)
    tonvik_use_juce(${NAME})
  endif()
  target_link_libraries(${NAME} PRIVATE ${ARG_LIBS})
  target_precompile_headers(${NAME} PRIVATE ${ARG_HEADERS})
endfunction()

# With TONVIK_UNITY_BUILD on, TARGET's sources are compiled in batches of
# TONVIK_UNITY_BATCH files. Files that cannot share a translation unit (names
# of their own that clash with another file's) carry SKIP_UNITY_BUILD_INCLUSION.
set(TONVIK_UNITY_BATCH 8 CACHE STRING "Source files per unity-build batch")
if(TONVIK_UNITY_BUILD)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/unity-exclusions.txt)
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/unity-exclusions.txt tonvik_unity_exclusions REGEX "^[^#]")
  list(TRANSFORM tonvik_unity_exclusions PREPEND ${PROJECT_SOURCE_DIR}/)
endif()
function(tonvik_unity_build TARGET)
  if(TONVIK_UNITY_BUILD)
    set_target_properties(${TARGET} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TONVIK_UNITY_BATCH})
    get_target_property(sources ${TARGET} SOURCES)
    set(skip ${sources})
    list(FILTER skip INCLUDE REGEX "^/")
    foreach(file IN LISTS skip)
      if(NOT file IN_LIST tonvik_unity_exclusions)
        list(REMOVE_ITEM skip ${file})
      endif()
    endforeach()
    if(skip)
      set_source_files_properties(${skip} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endif()
endfunction()
