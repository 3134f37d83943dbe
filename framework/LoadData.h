#pragma once

#include <cstdint>

struct StateTextNode;

// What a module is restored from: the parsed saved state (or null) and the
// raw state blob (begin and end, or null).
struct LoadData
{
    const StateTextNode* state = nullptr;
    const uint8_t* begin = nullptr;
    const uint8_t* end = nullptr;
};
