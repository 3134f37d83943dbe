/*
 * Numbers new patches from one atomic counter, so concurrent callers get different serials.
 */
#include "framework/PatchInfo.h"

#include <atomic>

namespace
{
std::atomic<int32_t> patchSerialCounter{1};
}

int32_t NextPatchSerial()
{
    return patchSerialCounter.fetch_add(1);
}

PatchInfo PatchInfo::MakeNew()
{
    PatchInfo info;
    info.serial = NextPatchSerial();
    return info;
}
