# The two typefaces the draw-command renderer embeds (fonts 0 and 1 of the
# Text command), taken from Debian's font packages (both under the SIL Open
# Font License): Bebas Neue Regular from fonts-bebas-neue, and Linux Biolinum
# Bold from fonts-linuxlibertine in the bold label role. The files are checked
# by their SHA-256 so that every build embeds the same glyphs; another version
# of a package stops the configure step with the hash it found.
set(TONVIK_RENDER_FONTS
  "/usr/share/fonts/opentype/bebas-neue/BebasNeue-Regular.otf|fonts-bebas-neue|db3c06e21117729f10ffbdd6a8c66200d071c69c0c9ddb9a583250a3f3d41c76"
  "/usr/share/fonts/opentype/linux-libertine/LinBiolinum_RB.otf|fonts-linuxlibertine|97679df5eabc6e870ac9c52660d39d6024e48b4aeda37bf0b5080bd85228f50b")

# Stops the configure step unless file exists (from the Debian package) and
# has the expected SHA-256.
function(tonvik_check_font file package expected)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${file} is missing: install ${package} (scripts/setup-deps.sh)")
  endif()
  file(SHA256 ${file} found)
  if(NOT found STREQUAL expected)
    message(FATAL_ERROR "${file} is not the version this build was made with (SHA-256 ${found})")
  endif()
endfunction()

set(font_files "")
foreach(entry ${TONVIK_RENDER_FONTS})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 file)
  list(GET parts 1 package)
  list(GET parts 2 expected)
  tonvik_check_font(${file} ${package} ${expected})
  list(APPEND font_files ${file})
endforeach()

juce_add_binary_data(tonvik_render_fonts
  HEADER_NAME RenderFonts.h
  NAMESPACE RenderFonts
  SOURCES ${font_files})
set_target_properties(tonvik_render_fonts PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(Tonvik3 PRIVATE tonvik_render_fonts)
