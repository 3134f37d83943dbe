/*
 * Keeps a copy of the host's state block until a worker thread hands it to LoadDAWPatch.
 */
#include "app/LoadDAWPatchCommand.h"

TonvikInterface::LoadDAWPatchCommand::LoadDAWPatchCommand(const void* bytes, int size)
    : ThreadCommand("loadpatchthread")
{
    if (bytes != nullptr && size > 0)
        block.WriteBytes(bytes, size);
}

TonvikInterface::LoadDAWPatchCommand::~LoadDAWPatchCommand()
{
    // Work reads block, so the thread must end before the members are destroyed.
    WaitForWork();
}

juce::String TonvikInterface::LoadDAWPatchCommand::Invoke()
{
    StartWork();
    return {};
}

juce::String TonvikInterface::LoadDAWPatchCommand::Work()
{
    juce::String message;
    controller->LoadDAWPatch(block.data, block.size, message);
    return message;
}
