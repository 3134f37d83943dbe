// LoadPatch on a ".patch" file in the patches folder: the first byte chooses
// whether the rest is written as it is (even: plain patch text, or anything)
// or packed into one zstd frame (odd: the archive image of a patch file).
#include "FuzzSupport.h"

#include <juce_events/juce_events.h>

#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Initialise();
    fuzz::Plugin();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 20)
        return -1;
    TonvikInterface& controller = fuzz::Plugin().GetController();
    const juce::File file =
        juce::File(juce::String::fromUTF8(TonvikInterface::GetPatchesDirectory().c_str())).getChildFile("fuzz.patch");
    const std::string bytes = fuzz::PlainOrPacked(data, size);
    if (!file.replaceWithData(bytes.data(), bytes.size()))
        return -1;
    juce::String error;
    controller.LoadPatch(file.getFullPathName().toStdString(), error);
    // What the load hands to the message thread (modules released there)
    // runs, as it would in the program.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    return 0;
}
