#pragma once

#include <cstdint>

class FileTree;
struct StateTextNode;

// What a module is restored from: the parsed saved state (or null), the raw
// state blob (begin and end, or null) and the folder of resource files its
// patch keeps beside the state (or null).
struct LoadData
{
    const StateTextNode* state = nullptr;
    const uint8_t* begin = nullptr;
    const uint8_t* end = nullptr;
    FileTree* folder = nullptr;
};
