// Consolidated banks fed from outside: the input up to its first NUL byte is
// the index text (read as the sampler reads an index file), the rest the
// ".caf" file. The
// bank is built as the SFZ sampler builds it (index parsing, the fingerprint
// scan, one region per entry); every region must lie within the int32 range
// and start at a window the scan looked at.
#include "core/juce/CafAudioFormat.h"
#include "instruments/samplers/ConsolidatedBank.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 18)
        return -1;
    const auto* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t textSize = split != nullptr ? static_cast<size_t>(split - data) : size;
    // The text as the sampler reads an index file (File::loadFileAsString).
    const juce::String index = juce::String::createStringFromData(data, static_cast<int>(textSize));
    static const juce::File file = juce::File::createTempFile(".caf");
    const size_t rest = split != nullptr ? size - textSize - 1 : 0;
    if (!file.replaceWithData(split != nullptr ? split + 1 : data, rest))
        return 0;

    static juce::AudioFormatManager* formats = [] {
        auto* made = new juce::AudioFormatManager();
        made->registerFormat(new CafAudioFormat(), false);
        made->registerBasicFormats();
        return made;
    }();
    SFZBank bank;
    std::atomic<int> progress{0};
    LoadConsolidatedBankWithIndex(file, index, bank, *formats, progress);
    for (const SfzGroup& group : bank.groups)
        for (const SfzRegion& region : group.regions)
            if (region.offset < 0 || region.offset % kFingerprintHop != 0 || region.end < region.offset)
                std::abort();
    return 0;
}
