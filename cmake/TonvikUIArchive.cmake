# The UI archive built into the program: a zip of the four typefaces the
# look-and-feel names, each a JUCE custom-typeface stream made at build time
# from a font file of a Debian package (all under the SIL Open Font License).
# The display face is Bebas Neue; the other three are stand-ins under the
# names the program asks for: Linux Biolinum for "Optima", Comfortaa for
# "Prosto-One" and Play for "Xolonium". The files are checked by their
# SHA-256 as the renderer's fonts are (tonvik_check_font).
set(TONVIK_UI_FONTS
  "bebasneue.font|bebas|/usr/share/fonts/opentype/bebas-neue/BebasNeue-Regular.otf|fonts-bebas-neue|db3c06e21117729f10ffbdd6a8c66200d071c69c0c9ddb9a583250a3f3d41c76"
  "prosto-one.font|Prosto-One|/usr/share/fonts/truetype/comfortaa/Comfortaa-Regular.ttf|fonts-comfortaa|7aeecaf4c799f24f22e871a6f546ca89116cf11288c7a8ff42f11401dd5445c6"
  "xolonium.font|Xolonium|/usr/share/fonts/truetype/play/Play-Regular.ttf|fonts-play|a16d8a926b82d5391cb041f928ac8a1597fc713e9bbb65e09f923b4990b58b22"
  "optima.font|Optima|/usr/share/fonts/opentype/linux-libertine/LinBiolinum_R.otf|fonts-linuxlibertine|f3cf97ba8cc3a511729bb3ff701d9ff038d94c4c72d2998ee9b40aece8d33f52")

set(ui_font_arguments "")
set(ui_font_files "")
foreach(entry ${TONVIK_UI_FONTS})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 entry_name)
  list(GET parts 1 typeface_name)
  list(GET parts 2 file)
  list(GET parts 3 package)
  list(GET parts 4 expected)
  tonvik_check_font(${file} ${package} ${expected})
  list(APPEND ui_font_arguments "${entry_name}=${typeface_name}=${file}")
  list(APPEND ui_font_files ${file})
endforeach()

# The converter: JUCE's font and zip code, run on the build machine.
juce_add_console_app(tonvik_make_ui_archive PRODUCT_NAME "MakeUIArchive")
target_sources(tonvik_make_ui_archive PRIVATE ${PROJECT_SOURCE_DIR}/deliverables/uiarchive/MakeUIArchive.cpp)
target_compile_definitions(tonvik_make_ui_archive PRIVATE JUCE_WEB_BROWSER=0 JUCE_USE_CURL=0)
# A tool that runs once per build on four font files: compiled without
# optimisation, JUCE's core and graphics code takes a third of the time. The
# archive it writes is the same (plain IEEE arithmetic either way).
target_compile_options(tonvik_make_ui_archive PRIVATE -O0)
target_link_libraries(tonvik_make_ui_archive PRIVATE juce::juce_graphics)

set(ui_archive_zip ${CMAKE_BINARY_DIR}/embedded/UIArchive.zip)
set(ui_archive_cpp ${CMAKE_BINARY_DIR}/embedded/TonvikUIArchive.cpp)
add_custom_command(
  OUTPUT ${ui_archive_zip} ${ui_archive_cpp}
  COMMAND tonvik_make_ui_archive ${ui_archive_zip} ${ui_archive_cpp} ${ui_font_arguments}
  DEPENDS tonvik_make_ui_archive ${ui_font_files}
  COMMENT "Making the UI archive (typefaces)"
  VERBATIM)
target_sources(Tonvik3 PRIVATE ${ui_archive_cpp})
set_source_files_properties(${ui_archive_cpp} PROPERTIES SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
