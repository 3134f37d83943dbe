#pragma once

#include <cstdint>
#include <string>

// The two entries of a script-table effect that describe a parameter's value.
// The text entry fills a 32-byte label, a number and a 32-byte unit.
using ParameterTextEntry = void (*)(int32_t parameter, char* label, int32_t* number, char* unit);
using ParameterValueEntry = double (*)(int32_t parameter);

// The value text of parameter i of a script-table effect: label, the number in
// decimal, unit (nothing between them) through the text entry; else the
// value entry's double as "%f"; else "%f" of 0. Either entry may be null.
std::string FormatParameterText(ParameterTextEntry textEntry, ParameterValueEntry valueEntry, int32_t parameter);
