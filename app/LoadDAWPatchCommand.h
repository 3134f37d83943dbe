#pragma once

#include "app/ThreadCommand.h"
#include "core/ByteBuffer.h"

// Restores the rack from the host's state block (an archive image, possibly
// compressed) on the thread "loadpatchthread". The block is copied when the
// command is made; the loader's message is the command's text.
class TonvikInterface::LoadDAWPatchCommand : public ThreadCommand
{
public:
    LoadDAWPatchCommand(const void* bytes, int size);
    ~LoadDAWPatchCommand() override;

    juce::String Invoke() override;
    const ByteBuffer& GetBlock() const { return block; }

private:
    juce::String Work() override;

    ByteBuffer block;
};
