/*
 * Holds entry points as untyped pointers in numbered slots, with a function type for some slots;
 * callers get a typed pointer through Get and test it for null before calling.
 */
#pragma once

#include <cstdint>

class ModuleAPI;
class VelmarModule;
struct LoadData;

// The C entry points a scripted processor may carry. Only a module library
// fills any of them (0 and 1); every other entry stays null and the
// operations that read it answer their defaults.
struct ModuleCallbackTable
{
    static constexpr int kEntries = 31;

    using CreateModule = VelmarModule* (*)(ModuleAPI* api, const LoadData* data); // 0
    using DestroyModule = void (*)(VelmarModule* module);                         // 1
    using PrepareModule = void (*)(VelmarModule* module, uint8_t flag, int32_t sampleRate, int32_t eight, int32_t* ten,
                                   int32_t* hundred, double* tenPointZero);                  // 2
    using ParameterName = const char* (*)(int32_t index);                                    // 17
    using ParameterValue = double (*)(int32_t index);                                        // 18
    using ParameterText = void (*)(int32_t index, char* label, int32_t* number, char* unit); // 19
    using SetParameter = void (*)(int32_t index, double value);                              // 20
    using ProgramCount = int32_t (*)(void* host);                                            // 21
    using ProgramName = const char* (*)(int32_t index);                                      // 22
    using SelectProgram = void (*)(int32_t index);                                           // 23
    using DefaultColour = bool (*)(float* r, float* g, float* b);                            // 24
    using EditorWidth = int32_t (*)(int32_t n);                                              // 25

    // Zeroed here, so a slot nobody fills reads as null.
    void* entry[kEntries] = {};

    // F must be the alias whose number equals index, as in Get<ParameterValue>(18), because the
    // cast accepts any function type. An index outside 0 to 30 gives null just as an empty slot
    // does, so one null test covers both cases.
    template <typename F>
    F Get(int index) const
    {
        return index >= 0 && index < kEntries ? reinterpret_cast<F>(entry[index]) : nullptr;
    }
};
