#pragma once

#include "framework/WarningView.h"

#include <string>

class RenderLoop;
class Texture;

// The rack's warning about the audio configuration: a sample rate other than
// 44,100 or 48,000 Hz, a host or device that sends no audio, host blocks of
// more than 256 frames, or host blocks of a changing size (the plug-in
// processor's input FIFO then runs fuller than one engine block). The message
// is chosen every frame from the values the page was opened with; the page
// stays until Escape or until the rack closes it. In the standalone program an
// "Audio Settings" button opens the audio-devices page in its place.
//
// Threads: the render thread, as View.
class BufferSizeWarningView : public WarningView
{
public:
    // blockFrames: the frames of the last host block (0 when none arrived);
    // excess: the processor's mean input-FIFO fill when it reached an engine
    // block, else 0.
    BufferSizeWarningView(ModuleAPI& parent, RenderLoop* loop, bool standalone, int sampleRate, int blockFrames,
                          int excess);
    ~BufferSizeWarningView() override = default;

    bool _Draw(const Sprite& layout, MouseState& mouse, const KeyState& keys) override;

    // The message for the values, by the first matching rule.
    static std::string MessageFor(bool standalone, int sampleRate, int blockFrames, int excess);
    // Whether a shown message must be replaced by text: their first k
    // characters differ, k = length - 1 for texts of 1 to 30 characters, 30
    // for longer ones, 0 for an empty text. A number changing at the end of a
    // message therefore leaves it as it is.
    static bool PrefixDiffers(const std::string& text, const std::string& shown);

    // The box of the texts in the layout, and the "Audio Settings" button in it.
    static Sprite BoxFor(const Sprite& layout);
    static Sprite SettingsButtonRect(const Sprite& box);

    bool IsForSampleRate() const { return wrongRate; }
    bool IsStandalone() const { return standalone; }
    const std::string& GetShownMessage() const { return shown; }
    Texture* GetSettingsButton() const { return okTexture; }
    Texture* GetMessageTexture() const { return line1Texture; }
    Texture* GetPanelTexture() const { return panelTexture; }

private:
    bool standalone = false;
    int32_t sampleRate = 0;
    int32_t blockFrames = 0;
    int32_t excess = 0;
    bool wrongRate = false;
    std::string shown;
};
