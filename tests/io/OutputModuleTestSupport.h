#pragma once

// An output module as the rack would run it, for the output family's tests: a
// concrete module over the test module API that keeps every message its
// OutputMidi is handed, and helpers to build note frames block by block and
// to look at the MIDI as raw bytes.
#include "tests/framework/FactoryTestSupport.h"

#include "core/OndrelFrame.h"
#include "engine/OndrelEngine.h"
#include "io/AbstractMIDIOutputModule.h"
#include "io/AbstractMIDIOutputProcessor.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace outputtest
{
using Bytes = std::vector<uint8_t>;
using Messages = std::vector<Bytes>;

// The smallest concrete output module: it creates its processor as every
// output module does and records what it is asked to deliver.
class RecordingOutputModule : public AbstractMIDIOutputModule
{
public:
    RecordingOutputModule(ModuleAPI& moduleApi, OndrelEngine& ondrelEngine, bool withOutputSettings = true)
        : AbstractMIDIOutputModule(moduleApi, ondrelEngine, withOutputSettings)
    {
        processor = std::make_unique<AbstractProcessor>(renderModulations);
    }

    void OutputMidi(SignalBlock&, const OndrelFrame& rendered, const juce::MidiBuffer& midi,
                    juce::MidiBuffer& spare) override
    {
        ++calls;
        lastRendered = &rendered;
        spareWasEmpty = spare.isEmpty();
        delivered = &midi;
        if (!record)
            return;
        block.clear();
        for (const auto metadata : midi)
        {
            EXPECT_EQ(metadata.samplePosition, 0);
            block.emplace_back(metadata.data, metadata.data + metadata.numBytes);
            all.push_back(metadata.getMessage());
        }
    }

    bool record = true; // off for allocation counting
    int calls = 0;
    bool spareWasEmpty = false;
    const OndrelFrame* lastRendered = nullptr;
    const juce::MidiBuffer* delivered = nullptr;
    Messages block;                     // the last block's messages
    std::vector<juce::MidiMessage> all; // every message so far
};

// A frame under construction: voices start at age 1 and are carried on with
// Next(), which ages every voice by one frame.
struct FrameBuilder
{
    std::unique_ptr<OndrelFrame> frame = std::make_unique<OndrelFrame>();

    // flag 1: the voice continues a held note without a new attack.
    FrameVoice& Add(int32_t id, float pitch, float velocity = 100.0f, uint8_t flag = 0)
    {
        FrameVoice* v = frame->notes.AppendVoice();
        v->Start(id, static_cast<int32_t>(std::lround(pitch)), pitch, velocity, 0.5f, flag, 0);
        return *v;
    }
    void Remove(int32_t id)
    {
        int32_t keep[kMaxFrameVoices];
        int n = 0;
        for (int i = 0; i < frame->notes.count; ++i)
            if (frame->notes.voices[i].id != id)
                keep[n++] = frame->notes.voices[i].id;
        frame->KeepOnly(keep, n);
    }
    void Next()
    {
        for (int i = 0; i < frame->notes.count; ++i)
        {
            FrameVoice& v = frame->notes.voices[i];
            v.PushFrame(v.pitch.Newest(), v.amplitude.Newest(), 0.5f, 2.9f);
        }
    }
    void SetPitch(int32_t id, float pitch) { frame->notes.FindVoice(id)->SetCurrentPitch(pitch); }
};

// The test module API with the player's port-type table: host 0 names the
// caller's own host, as in a module's own API.
class OutputTestAPI : public moduletest::TestModuleAPI
{
public:
    using moduletest::TestModuleAPI::TestModuleAPI;
    void SetPortType(int h, int parameter, int type) override { ports[{h == 0 ? host : h, parameter}] = type; }
    int GetPortType(int h, int parameter) override
    {
        const auto found = ports.find({h == 0 ? host : h, parameter});
        return found != ports.end() ? found->second : 0;
    }

    std::map<std::pair<int, int>, int> ports;
};

// Engine, module API and module of one output module in rack slot 5.
struct Rig
{
    factorytest::QuietLogger logger;
    OndrelEngine engine{logger};
    OutputTestAPI api{5};
    std::unique_ptr<RecordingOutputModule> module;
    SignalBlock audio{128};

    explicit Rig(bool withOutputSettings = true)
    {
        module = std::make_unique<RecordingOutputModule>(api, engine, withOutputSettings);
        module->Prepare(false, 44100, 128);
        Publish();
    }

    AbstractMIDIOutputModule::AbstractProcessor& Processor() { return *module->processor; }
    ParameterRecord& Edit(int parameter) { return api.Record(5, parameter); }

    // The player's table copy: what the panel edited becomes what the audio
    // thread reads.
    void Publish() { api.audio = api.edit; }

    // One engine block: the note pass, then the audio pass.
    const Messages& Block(OndrelFrame& frame)
    {
        OndrelFrame* passed = module->ProcessNoteFrame(&frame);
        EXPECT_NE(passed, &frame);
        module->ProcessAudioFrame(audio, passed);
        return module->block;
    }
    const Messages& Block(FrameBuilder& builder) { return Block(*builder.frame); }
    const Messages& EmptyBlock()
    {
        OndrelFrame empty;
        return Block(empty);
    }
    void SetMode(MidiOutputMode mode)
    {
        module->formatSelector.DoAction(mode == MidiOutputMode::Mpe ? 2
                                                                    : (mode == MidiOutputMode::MultiChannel ? 1 : 0));
        Publish();
    }
};

inline Bytes Cc(int channel, int number, int value)
{
    return {static_cast<uint8_t>(0xB0 + channel - 1), static_cast<uint8_t>(number), static_cast<uint8_t>(value)};
}
inline Bytes NoteOn(int channel, int note, int velocity)
{
    return {static_cast<uint8_t>(0x90 + channel - 1), static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)};
}
inline Bytes NoteOff(int channel, int note)
{
    return {static_cast<uint8_t>(0x80 + channel - 1), static_cast<uint8_t>(note), 0};
}
inline Bytes Bend(int channel, int value)
{
    return {static_cast<uint8_t>(0xE0 + channel - 1), static_cast<uint8_t>(value & 0x7f),
            static_cast<uint8_t>((value >> 7) & 0x7f)};
}

// Messages whose status nibble is kind (0x80, 0x90, 0xB0, 0xE0 ...).
inline Messages OfKind(const Messages& messages, uint8_t kind)
{
    Messages out;
    for (const auto& m : messages)
        if (!m.empty() && (m[0] & 0xF0) == kind)
            out.push_back(m);
    return out;
}

inline Messages Flatten(const juce::MidiBuffer& buffer)
{
    Messages out;
    for (const auto metadata : buffer)
        out.emplace_back(metadata.data, metadata.data + metadata.numBytes);
    return out;
}

inline std::string Hex(const Messages& messages)
{
    std::string text;
    for (const auto& m : messages)
        for (const uint8_t b : m)
            text += juce::String::toHexString(b).paddedLeft('0', 2).toUpperCase().toStdString() + " ";
    if (!text.empty())
        text.pop_back();
    return text;
}
} // namespace outputtest
