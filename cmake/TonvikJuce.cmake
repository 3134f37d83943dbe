# JUCE from Debian's juce-modules-source, compiled once into the plug-in's
# shared-code library "Tonvik3", together with all of our JUCE-dependent code.

find_package(JUCE CONFIG REQUIRED)

# Debian's JUCE leaves its bundled codecs out; the system ones are linked here.
pkg_check_modules(TONVIK_CODECS REQUIRED IMPORTED_TARGET flac vorbisenc vorbisfile vorbis ogg)
pkg_check_modules(TONVIK_ZSTD REQUIRED IMPORTED_TARGET libzstd)
# libxml2 parses the XML that comes from outside (legacy patches). Only the
# one file that uses it sees its headers.
pkg_check_modules(TONVIK_LIBXML2 REQUIRED libxml-2.0)

# VST2 (the plug-in and hosting) builds against Debian's fst-dev headers, copied
# into a folder of our own under the path JUCE includes them from. FST declares
# the speaker list of a speaker arrangement without a size, and JUCE's hosting
# code writes eight entries into it: the copy sizes it for eight. FST's pin
# properties end at the short label, where VST2 hosts keep 48 reserved bytes
# (128 in all); JUCE's plug-in wrapper writes the short label's terminator one
# byte past its eight, into a struct the host owns: the copy adds the reserve,
# so the plug-in writes inside any host's struct and a host built here hands
# out the full size. Files are written only when their content changes, so
# configuring again does not rebuild JUCE's plug-in code.
set(TONVIK_FST_DIR /usr/include/pluginterfaces/fst)
set(TONVIK_VST2_DIR ${CMAKE_BINARY_DIR}/vst2sdk)
foreach(header aeffect.h aeffectx.h fst.h)
  if(NOT EXISTS ${TONVIK_FST_DIR}/${header})
    message(FATAL_ERROR "${TONVIK_FST_DIR}/${header} is missing: install fst-dev")
  endif()
  file(READ ${TONVIK_FST_DIR}/${header} text)
  if(header STREQUAL "fst.h")
    set(unsized "t_fstSpeakerProperties speakers[];")
    string(FIND "${text}" "${unsized}" at)
    if(at LESS 0)
      message(FATAL_ERROR "fst.h: speaker list declaration not found; check the speaker arrangement")
    endif()
    string(REPLACE "${unsized}" "t_fstSpeakerProperties speakers[8];" text "${text}")
    set(pinEnd "char shortLabel[8];\n} FST_UNKNOWN(t_fstPinProperties);")
    string(FIND "${text}" "${pinEnd}" at)
    if(at LESS 0)
      message(FATAL_ERROR "fst.h: end of the pin properties not found; check their layout")
    endif()
    string(REPLACE "${pinEnd}" "char shortLabel[8];\n  char future[48];\n} FST_UNKNOWN(t_fstPinProperties);" text "${text}")
  endif()
  set(out ${TONVIK_VST2_DIR}/pluginterfaces/vst2.x/${header})
  set(old "")
  if(EXISTS ${out})
    file(READ ${out} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${out} "${text}")
  endif()
endforeach()
juce_set_vst2_sdk_path(${TONVIK_VST2_DIR})

juce_add_plugin(Tonvik3
  PRODUCT_NAME "Tonvik 3"
  COMPANY_NAME "Corvane"
  BUNDLE_ID "com.corvane.tonvik3"
  VERSION ${PROJECT_VERSION}
  PLUGIN_MANUFACTURER_CODE Crvn
  PLUGIN_CODE Tk30
  IS_SYNTH FALSE
  NEEDS_MIDI_INPUT TRUE
  NEEDS_MIDI_OUTPUT TRUE
  IS_MIDI_EFFECT FALSE
  EDITOR_WANTS_KEYBOARD_FOCUS TRUE
  NEEDS_CURL TRUE
  COPY_PLUGIN_AFTER_BUILD FALSE
  FORMATS Standalone VST3 VST)

tonvik_glob_sources(TONVIK_JUCE_SOURCES engine)
foreach(dir framework trackers io app render ui modules instruments effects tracks)
  tonvik_glob_sources(more ${dir})
  list(APPEND TONVIK_JUCE_SOURCES ${more})
endforeach()
# The tuning library is built on its own (tonvik_tunings) and linked below.
list(FILTER TONVIK_JUCE_SOURCES EXCLUDE REGEX "/modules/midi/tunings/")
# Foundation pieces that need JUCE live in core/juce/.
file(GLOB_RECURSE core_juce CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/core/juce/*.cpp)
list(APPEND TONVIK_JUCE_SOURCES ${core_juce})

target_sources(Tonvik3 PRIVATE ${TONVIK_JUCE_SOURCES})

# Files built into the program as byte arrays "<symbol>" and "<symbol>Size"
# (the factory patches the first-run page unpacks). The array is written at
# configure time; a change of the file configures again.
function(tonvik_embed_file target file symbol)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(READ ${file} hex HEX)
  file(SIZE ${file} size)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  set(text "#include <cstddef>\nextern const unsigned char ${symbol}[] = {${bytes}};\nextern const size_t ${symbol}Size = ${size};\n")
  set(out ${CMAKE_BINARY_DIR}/embedded/${symbol}.cpp)
  # Written only when the text changed, so configuring again rebuilds nothing.
  file(CONFIGURE OUTPUT ${out} CONTENT "${text}" @ONLY)
  target_sources(${target} PRIVATE ${out})
  set_source_files_properties(${out} PROPERTIES SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
tonvik_embed_file(Tonvik3 ${PROJECT_SOURCE_DIR}/ui/resources/FactoryPatches.zip TonvikFactoryPatches)
# The sampled piano engines' wave tables (made by scripts/make-piano-waves.py;
# committed, so that a build needs neither fluidsynth nor the soundfont).
tonvik_embed_file(Tonvik3 ${PROJECT_SOURCE_DIR}/instruments/synths/waves/PianoWaves.s16 TonvikPianoWaves)
tonvik_embed_file(Tonvik3 ${PROJECT_SOURCE_DIR}/instruments/synths/waves/EPianoWaves.s16 TonvikEPianoWaves)
# The built-in ".deda" instruments of the MOD instruments (made by
# scripts/make-deda.py; committed, so that a build needs neither fluidsynth nor
# the soundfont).
foreach(deda BaritoneSax BassoonSustain BassTrombone ClarinetSustain FrenchHornSustain Rhodes Steinway)
  string(TOLOWER ${deda} file)
  tonvik_embed_file(Tonvik3 ${PROJECT_SOURCE_DIR}/instruments/deda/${file}.deda TonvikDeda${deda})
endforeach()
# The six built-in SFZ banks of the samplers.
foreach(bank Cello Sax Brass Bassoon Flute Clarinet)
  tonvik_embed_file(Tonvik3 ${PROJECT_SOURCE_DIR}/instruments/samplers/banks/${bank}.sfz TonvikSfz${bank})
endforeach()
# Our warnings for the whole library, JUCE's module sources excepted (-w: they
# are not ours). Set on the target, not per file, so that our files can share
# unity-build batches.
target_compile_options(Tonvik3 PRIVATE ${TONVIK_WARNINGS})

# JUCE's headers, parsed once for all of our own sources of the library (a
# precompiled header; see TonvikPrecompiled.cmake). JUCE's module sources set
# up their own includes and are left out, as are the generated byte arrays.
target_precompile_headers(Tonvik3 PRIVATE ${TONVIK_JUCE_PCH_HEADERS} ${TONVIK_STD_PCH_HEADERS})
file(GLOB juce_module_sources ${JUCE_MODULES_DIR}/*/*.cpp)
set_source_files_properties(${juce_module_sources} PROPERTIES
  SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON COMPILE_OPTIONS -w)
tonvik_unity_build(Tonvik3)

target_include_directories(Tonvik3 PUBLIC ${PROJECT_SOURCE_DIR})

# The version is written once, as the project's VERSION: the plug-in's
# metadata above and the code's TONVIK_VERSION come from it.
target_compile_definitions(Tonvik3 PUBLIC
  TONVIK_VERSION="${PROJECT_VERSION}"
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=1
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_VST3_CAN_REPLACE_VST2=0
  JUCE_USE_MP3AUDIOFORMAT=1
  JUCE_USE_FLAC=1
  JUCE_USE_OGGVORBIS=1
  JUCE_PLUGINHOST_VST3=1
  JUCE_PLUGINHOST_VST=1
  JUCE_STRICT_REFCOUNTEDPOINTER=1
  JUCE_MODAL_LOOPS_PERMITTED=1
  JUCE_JACK=1)

target_link_libraries(Tonvik3
  PRIVATE
    juce::juce_audio_utils
    juce::juce_audio_processors
    juce::juce_audio_formats
    juce::juce_audio_devices
    juce::juce_dsp
    juce::juce_opengl
    juce::juce_gui_extra
  PUBLIC
    tonvik_recognition
    tonvik_tunings
    tonvik_core
    PkgConfig::TONVIK_CODECS
    PkgConfig::TONVIK_ZSTD
    ${TONVIK_LIBXML2_LINK_LIBRARIES})
set_source_files_properties(${PROJECT_SOURCE_DIR}/core/juce/UntrustedXml.cpp PROPERTIES
  INCLUDE_DIRECTORIES "${TONVIK_LIBXML2_INCLUDE_DIRS}")

include(TonvikRenderFonts)
include(TonvikUIArchive)

# The libraries the plug-ins take in besides the shared code are hidden like
# it (juce_add_plugin hides the shared code), so a loaded plug-in exports its
# entry points and never binds its own globals to a host that has the same
# code. The classes module libraries build on say so themselves.
set_target_properties(tonvik_core tonvik_recognition tonvik_tunings tonvik_render_fonts PROPERTIES
  C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# The standalone program brings its own application, window and device
# holder (engine/StandaloneShell*); JUCE's entry point creates it through the
# factory in deliverables/standalone.
target_sources(Tonvik3_Standalone PRIVATE ${PROJECT_SOURCE_DIR}/deliverables/standalone/StandaloneMain.cpp)
target_compile_definitions(Tonvik3_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)

# The standalone program and the plug-ins land where the README says.
set_target_properties(Tonvik3_Standalone PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
# VST2 hosts name a plug-in after its file: "Tonvik 3.so", not "libTonvik 3.so".
set_target_properties(Tonvik3_VST PROPERTIES PREFIX "")
# The few classes a plug-in still exports (those module libraries build on)
# are bound to the plug-in's own copy too, not to a host's of the same name.
target_link_options(Tonvik3_VST3 PRIVATE LINKER:-Bsymbolic)
target_link_options(Tonvik3_VST PRIVATE LINKER:-Bsymbolic)
