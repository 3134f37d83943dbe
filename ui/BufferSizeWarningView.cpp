/*
 * Turns four values fixed at construction into one warning text and draws it over a panel each
 * frame. Drawing runs MessageFor, then PrefixDiffers, and passes the text to the base only when
 * its beginning has changed; the copy in shown is what the next frame compares with. In standalone
 * use, a click on the button asks the host for the audio page.
 */
#include "ui/BufferSizeWarningView.h"

#include "framework/ModuleAPI.h"
#include "framework/RenderLoop.h"
#include "ui/MainComponent.h"

#include <algorithm>

namespace
{
bool IsSupportedRate(int rate)
{
    return rate == 44100 || rate == 48000;
}

// A text of up to 30 characters leaves out its last one: 30 gives 29, 31 gives 30 and a single
// character gives 0. Empty text returns early because size() - 1 would wrap round in the unsigned
// type.
size_t ComparedLength(const std::string& text)
{
    if (text.empty())
        return 0;
    return text.size() <= 30 ? text.size() - 1 : 30;
}
} // namespace

BufferSizeWarningView::BufferSizeWarningView(ModuleAPI& parent, RenderLoop* loop, bool isStandalone, int rate,
                                             int frames, int fifoExcess)
    : WarningView(parent, loop, std::string()), standalone(isStandalone), sampleRate(rate), blockFrames(frames),
      excess(fifoExcess), wrongRate(!IsSupportedRate(rate))
{
    // The base's OK button gives way to the audio settings, which only the
    // standalone program has.
    okTexture = standalone ? api->CreateButton("Audio Settings") : nullptr;
}

std::string BufferSizeWarningView::MessageFor(bool standalone, int rate, int frames, int excess)
{
    // Integer division drops the fraction, so 88200 reads as 88.
    const std::string kilohertz = std::to_string(rate / 1000);
    if (standalone)
    {
        // Zero has to be tested first: it also fails IsSupportedRate and would be reported as 0
        // KHz.
        if (rate == 0)
            return "Not receiving any audio from the audio interface...";
        if (!IsSupportedRate(rate))
            return "Your interface runs an unsupported samplerate (" + kilohertz +
                   " KHz). This BETA version only run at 44.1KHz or 48Khz.";
        if (frames == 0)
            return "Your audio interface isn't running...";
        if (frames > 256)
            return "Buffer size is too high for real time usage (" + std::to_string(frames) + "). Set it to 128.";
        return "Your audio system runs at a unsupported buffer size. (" + std::to_string(frames) + "). Set it to 128.";
    }
    // Missing frames win over a bad rate here, the reverse of the standalone order: 96000 with 0
    // frames reports missing audio.
    if (frames == 0)
        return "Your DAW isn't sending any audio to TONVIK. Enable the guitar input/monitoring for the track.";
    if (!IsSupportedRate(rate))
        return "Your DAW runs an unsupported samplerate (" + kilohertz +
               " KHz). This BETA version only runs with a samplerate of 44.1KHz or 48Khz.";
    if (frames >= 257)
        return "Your DAW is running at an unsupported buffer size of " + std::to_string(frames) +
               ". This is too high for real time usage. Enable input monitoring the guitar track and make sure "
               "your DAW it is processing small buffer sizes (128).";
    return "Your DAW runs at a variable buffer size and it causes latency problems (" + std::to_string(excess) +
           "). Set your DAW to run fixed size buffers at 128.";
}

bool BufferSizeWarningView::PrefixDiffers(const std::string& text, const std::string& old)
{
    const size_t k = ComparedLength(text);
    // An old text shorter than k counts as different, so the first frame, with shown still empty,
    // sets the message.
    return text.compare(0, k, old, 0, std::min(k, old.size())) != 0 || old.size() < k;
}

Sprite BufferSizeWarningView::BoxFor(const Sprite& layout)
{
    return layout.FitAspect(1.0f).FitAspect(5.0f / 3.0f);
}

Sprite BufferSizeWarningView::SettingsButtonRect(const Sprite& box)
{
    return box.SubRect(0.8f, 0.15f, 0.2f, 0.1f);
}

bool BufferSizeWarningView::_Draw(const Sprite& layout, MouseState& mouse, const KeyState&)
{
    const std::string text = MessageFor(standalone, sampleRate, blockFrames, excess);
    if (PrefixDiffers(text, shown))
    {
        SetMessage(text, std::string(), std::string());
        shown = text;
    }

    const Sprite::Point at = api->GetDisplayRect().PointerToRelative(mouse, true);
    api->AddCircle(at.x, at.y, 0.5f, 0.5f);
    api->DrawSprite(layout, panelTexture, 0.0f, 0.0f);

    const Sprite box = BoxFor(layout);
    DrawTexts(box, 0.70f);

    if (standalone && okTexture != nullptr)
    {
        const Sprite button = SettingsButtonRect(box);
        api->DrawSprite(button, okTexture, 0.0f, 0.0f);
        // A click counts only over the button and with mute at 0. Without a host or a created page
        // nothing opens, and the function still returns true.
        if (host != nullptr && mouse.Over(button) && mouse.mute == 0 && mouse.clicked > 0)
            if (View* page = host->CreateView(MainComponent::kAudioDevicesPage, 0))
                host->OpenView(page);
    }
    return true;
}
