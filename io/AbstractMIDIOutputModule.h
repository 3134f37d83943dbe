#pragma once

#include "core/OndrelFrame.h"
#include "framework/OptionSelector.h"
#include "framework/OndrelModule.h"
#include "io/MidiOutputMode.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

class OndrelEngine;

// Base of every rack module that turns the rack's note frames into MIDI (the
// MIDI port output, hosted plug-in instruments, the remote link, the MIDI
// troubleshooter). It owns what they share: the output settings with their
// five selectors, twenty parameters (enable, legacy channel, the strike,
// pressure, CC 74 and glide sources, six knob parameters), up to four knob
// widgets, the family's panel, and the block pass: each frame goes through the
// module's AbstractProcessor (io/AbstractMIDIOutputProcessor.h), and the MIDI
// it produced goes to the derived module through OutputMidi.
//
// Parameters: 0 enable (bypassed below 0.5), 1 legacy channel =
// floor(value x 15 + 0.5) + 1, 2 strike, 3 pressure, 4 CC 74, 5 glide
// (2 x (value - 0.5) semitones), 10..15 the knob widgets' parameters.
//
// The concrete module creates the processor in its constructor, before the
// module is prepared, processed, painted or saved; everything here relies on
// it being there.
//
// Threads: ProcessNoteFrame, ProcessAudioFrame and OutputMidi on the audio
// thread; ObserveFrame there too, only inside the host's try-lock; the panel,
// the selectors and DrawParameter on the render thread under the host lock.
// Selectors change the processor's settings by single atomic exchanges, which
// the audio thread picks up at its next block.
class AbstractMIDIOutputModule : public OndrelModule
{
public:
    class AbstractProcessor; // io/AbstractMIDIOutputProcessor.h

    static constexpr int kModuleParameters = 20;
    static constexpr int kWidgets = 6;
    static constexpr int kFirstKnobParameter = 10;

    // A control the derived module binds to a MIDI controller or a plug-in
    // parameter and shows for knob parameter 10 + slot. Which controller or
    // plug-in parameter it drives lives in the processor's knob assignments.
    class Widget
    {
    public:
        // 0
        virtual ~Widget() = default;
        // 1: draws parameter `parameter` of records into the texture.
        virtual void Draw(const ParameterRecord* records, int parameter, Texture* texture, bool selected) = 0;

        float size = 1.0f; // size factor
        float x = 0.2f, y = 0.2f, w = 0.2f, h = 0.2f;
    };

    // A knob with a caption ("CC 7", or a plug-in parameter's name); a cable
    // on its parameter is drawn as a button with the caption.
    class KnobWidget : public Widget
    {
    public:
        KnobWidget(AbstractMIDIOutputModule& owner, std::string caption);
        void Draw(const ParameterRecord* records, int parameter, Texture* texture, bool selected) override;

        std::string caption;

    private:
        AbstractMIDIOutputModule& owner;
    };

    // Semitones of each bend-range option; a range not listed reads as option 0.
    static constexpr int32_t kBendRanges[9] = {0, 1, 2, 4, 8, 12, 24, 36, 48};

    // hasOutputSettings: the module saves mode, bend range, pressure and
    // channel and shows the channel selector (panel 4 units wide, else 2).
    AbstractMIDIOutputModule(ModuleAPI& api, OndrelEngine& engine, bool hasOutputSettings);
    ~AbstractMIDIOutputModule() override;

    void PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop) override;
    // Keeps a copy of the loudest voice for the panel's knob displays.
    void ObserveFrame(OndrelFrame* frame) override;
    bool IsBypassed() override;
    void Prepare(bool flag, int32_t sampleRate, int32_t blockSize) override;
    // The processor's copy of the frame; the frame itself is left alone.
    OndrelFrame* ProcessNoteFrame(OndrelFrame* frame) override;
    // Renders the block's MIDI, hands it to OutputMidi and returns the
    // rendered frame (in legacy mode the chromatic one).
    OndrelFrame* ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame) override;
    void DrawParameter(int i, Texture* texture, bool selected) override;
    PanelAppearance GetPanelStyle() override;

    // 29: delivers the block's MIDI (all at sample 0) and leaves the audio
    // block as the output requires. spare is an empty buffer the caller owns
    // for the call's duration. Audio thread.
    virtual void OutputMidi(SignalBlock& block, const OndrelFrame& rendered, const juce::MidiBuffer& out,
                            juce::MidiBuffer& spare) = 0;

    // The voice with the largest newest amplitude, raised to at least 1 (the
    // first wins ties); null for a frame without voices.
    static const FrameVoice* FindLoudestVoice(const OndrelFrame* frame);
    // The legacy channel parameter 1 stands for: floor(value x 15 + 0.5) + 1.
    static int LegacyChannelOf(double value);
    // The mode the processor is in.
    MidiOutputMode GetOutputMode() const;

    OndrelEngine& engine;
    double sampleRate = 0.0;
    bool showFormat = true;
    const bool hasOutputSettings;
    bool showExpression = true;
    std::unique_ptr<Widget> widgets[kWidgets];
    // The five reels (io/AbstractMIDIOutputSelectors.cpp): they change the
    // processor's settings only through atomic exchanges. The channel reel
    // reads 0: the panel passes the current channel as its option.
    DarkOptionSelector bendRangeSelector{static_cast<int>(std::size(kBendRanges)), BendRangeName,
                                         [this] { return SelectedBendRange(); }, [this](int i) { SetBendRange(i); }};
    DarkOptionSelector aftertouchSelector{{"NO PRESSURE", "CHANNEL PRESSURE", "AFTER TOUCH"},
                                          [this] { return SelectedPressure(); },
                                          [this](int i) { SetPressure(i); }};
    DarkOptionSelector releasePressureSelector{{"NO LIFT-OFF PRESSURE", "LIFT-OFF PRESSURE"},
                                               [this] { return SelectedLiftOff(); },
                                               [this](int i) { SetLiftOff(i); }};
    DarkOptionSelector formatSelector{{"MIDI 1.0 LEGACY", "MIDI 1.0 MULTI-CHANNEL", "MIDI MPE"},
                                      [this] { return SelectedFormat(); },
                                      [this](int i) { SetFormat(i); }};
    DarkOptionSelector channelSelector{16, ChannelName, {}, [this](int i) { SetLegacyChannel(i); }};
    Texture* separatorTexture = nullptr;
    Texture* bendRangeTexture = nullptr;
    Texture* pressureTexture = nullptr;
    Texture* formatTexture = nullptr;
    Texture* channelTexture = nullptr;
    Texture* noteLabelTexture = nullptr; // made by the modules that show a note label
    int32_t panelWidth = 2;
    float displayValues[kModuleParameters] = {};
    FrameVoice loudestVoice;
    std::unique_ptr<AbstractProcessor> processor;

protected:
    // The family's part of the panel in panel: the settings column, the
    // expression knobs and the separators (PaintBody without the module
    // default body).
    void PaintOutputSettings(const Sprite& panel, MouseState& mouse);

private:
    static std::string BendRangeName(int i);
    static std::string ChannelName(int i);
    int SelectedBendRange() const;
    void SetBendRange(int i);
    int SelectedPressure() const;
    void SetPressure(int i);
    int SelectedLiftOff() const;
    void SetLiftOff(int i);
    int SelectedFormat() const;
    void SetFormat(int i);
    void SetLegacyChannel(int i);
    // A cable on the channel parameter becomes a plain value holding the
    // cable's value; the format and channel choices override what it said.
    void UncableChannel();

    juce::MidiBuffer spareMidi;
};
