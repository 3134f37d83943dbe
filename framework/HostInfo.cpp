#include "framework/HostInfo.h"

HostKind HostKindForWrapperType(int wrapperType)
{
    // Indexed by the wrapper type minus one (1 VST ... 6 standalone).
    static constexpr HostKind kinds[] = {kHostVST2,        kHostVST3,  kHostAudioUnit,
                                         kHostAudioUnitV3, kHostOther, kHostStandalone};
    if (wrapperType < 1 || wrapperType > 6)
        return kHostOther;
    return kinds[wrapperType - 1];
}
