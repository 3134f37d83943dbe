/*
 * Keeps id pairs in two parallel arrays sorted by input id. Find, Set and Erase share the binary
 * search in LowerBound, so whatever changes the arrays must keep them sorted and in step.
 */
#include "modules/midi/VoiceIdMap.h"

namespace
{
bool Among(int32_t id, const int32_t* ids, int idCount)
{
    for (int i = 0; i < idCount; ++i)
        if (ids[i] == id)
            return true;
    return false;
}
} // namespace

// Returns the first index whose id is not below inputId, or count when there is none: in 3, 7, 9
// the id 8 gives 2 and 10 gives 3. Callers must therefore check the range before comparing.
int VoiceIdMap::LowerBound(int32_t inputId) const
{
    int low = 0, high = count;
    while (low < high)
    {
        const int middle = (low + high) / 2;
        if (inputs[middle] < inputId)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

bool VoiceIdMap::Find(int32_t inputId, int32_t& outputId) const
{
    const int i = LowerBound(inputId);
    if (i >= count || inputs[i] != inputId)
        return false;
    outputId = outputs[i];
    return true;
}

bool VoiceIdMap::Contains(int32_t inputId) const
{
    int32_t ignored = 0;
    return Find(inputId, ignored);
}

bool VoiceIdMap::Set(int32_t inputId, int32_t outputId)
{
    const int i = LowerBound(inputId);
    if (i < count && inputs[i] == inputId)
    {
        outputs[i] = outputId;
        return true;
    }
    // Tested after the search, so an existing id can still be remapped in a full table.
    if (count >= kCapacity)
        return false;
    // Moves from the end downwards so that no pair is overwritten before it is copied.
    for (int k = count; k > i; --k)
    {
        inputs[k] = inputs[k - 1];
        outputs[k] = outputs[k - 1];
    }
    inputs[i] = inputId;
    outputs[i] = outputId;
    ++count;
    return true;
}

void VoiceIdMap::Erase(int32_t inputId)
{
    const int i = LowerBound(inputId);
    if (i >= count || inputs[i] != inputId)
        return;
    for (int k = i + 1; k < count; ++k)
    {
        inputs[k - 1] = inputs[k];
        outputs[k - 1] = outputs[k];
    }
    --count;
}

bool VoiceIdMap::MapsTo(int32_t outputId, const int32_t* inputIds, int idCount) const
{
    for (int i = 0; i < count; ++i)
        if (outputs[i] == outputId && Among(inputs[i], inputIds, idCount))
            return true;
    return false;
}

void VoiceIdMap::KeepOnly(const int32_t* inputIds, int idCount)
{
    int kept = 0;
    for (int i = 0; i < count; ++i)
    {
        if (!Among(inputs[i], inputIds, idCount))
            continue;
        // kept never passes i, so packing in place loses nothing and preserves the order.
        inputs[kept] = inputs[i];
        outputs[kept] = outputs[i];
        ++kept;
    }
    count = kept;
}
