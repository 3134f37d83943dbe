/*
 * Builds the reels' option texts, padding controller numbers to three digits, so 7 becomes "CC
 * 007".
 */
#include "io/ControllerReel.h"

#include <cstdio>

std::string ControllerReel::ControllerName(int cc)
{
    if (cc <= 0 || cc > 127)
        return "LEARN CC";
    char text[16];
    std::snprintf(text, sizeof text, "CC %03d", cc);
    return text;
}

std::vector<std::string> ControllerReel::ModeNames()
{
    return {" - ", "INVERT", "LATCH"};
}
