#pragma once

#include "core/ByteBuffer.h"

#include <cstddef>
#include <cstdint>
#include <string>

// State text as written: the text pieces of ByteBuffer's state-text writers
// (declared with ByteBuffer) and the number formats they use. The foundation
// has no log of its own: errors of the writers go to a handler that the
// program points at its log (standard error until then).

using StateTextErrorHandler = void (*)(const char* message);

// Installs the handler for writer errors; nullptr restores standard error.
void SetStateTextErrorHandler(StateTextErrorHandler handler);
void ReportStateTextError(const char* message);

// "%d" of value into out (at least 12 bytes), NUL-terminated; returns the length.
int FormatStateInt(int32_t value, char* out, size_t outSize);

// "%.2f" of value with a dot as decimal separator whatever the process locale,
// rounded to nearest as printf does; NUL-terminated; returns the length.
// 330 bytes hold every double.
constexpr size_t stateFloatTextSize = 330;
int FormatStateFloat(double value, char* out, size_t outSize);

// True when the value can stand in the text after a key: it holds no double
// quote, or it is one quoted text (a quote first and last and none between).
bool IsWritableStateValue(const char* value);
