#pragma once

#include <cstdint>
#include <string>

// The controller's record of the patch the rack holds. Modules read it through
// their module API; the patch loaders, the built-in patch builders and the
// save command write it.
struct PatchInfo
{
    std::string path;       // built-in patch name, full path of the patch file, or "" for the default rack
    int32_t serial = 0;     // changes with every new current patch
    bool isBuiltIn = false; // a built-in patch that cannot be shared
    int32_t rows = 2;       // rack rows shown (1 to 3)

    // A fresh record for a new current patch: empty path, the next serial,
    // not built in, two rows.
    static PatchInfo MakeNew();
};

// The process-wide patch serial counter (first value 1): returns the current
// value and increments it. Safe from any thread.
int32_t NextPatchSerial();
