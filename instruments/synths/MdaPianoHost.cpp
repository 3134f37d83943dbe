/*
 * Runs a sampled piano engine as a rack synth: each block, the incoming frame is turned into MIDI
 * by comparison with the previous one, and the engine renders that MIDI into the block's stereo
 * area. Saving and loading share one fixed-size record, a program index followed by that program's
 * data, stored either as a file entry or as Base64 text. Every way of loading ends in ReceiveData,
 * which checks the record before it touches the engine.
 */
#include "instruments/synths/MdaPianoHost.h"

#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "core/juce/Base64Block.h"
#include "framework/FileTree.h"
#include "framework/LoadData.h"
#include "framework/PlainFileName.h"
#include "instruments/synths/mdaEPiano.h"
#include "instruments/synths/mdaPiano.h"
#include "modules/midi/ChromaticConvertFrame.h"

#include <algorithm>
#include <cstring>

namespace
{
// The file-tree entry of a record: named by its bytes, so two hosts with the
// same record share one entry and a patch saved twice reads the same.
juce::String RecordEntryName(const juce::String& synthName, const uint8_t* bytes, int size)
{
    // Each byte is mixed in and multiplied, with the product wrapping at 64 bits, so the result
    // depends on the order of the bytes as well as their values.
    uint64_t hash = 14695981039346656037ull;
    for (int i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    // Padding to 16 digits gives every entry name of a synth the same length, even when the hash
    // starts with zeros.
    return synthName + " " + juce::String::toHexString(static_cast<juce::int64>(hash)).paddedLeft('0', 16) + ".bin";
}

// One of the engine's texts of a parameter (name, value text or unit).
template <typename Engine>
std::string EngineText(const Engine& engine, void (Engine::*text)(int, MdaText&) const, int parameter)
{
    // The engine writes into a fixed text buffer, and returning it as a string copies it before
    // the buffer goes out of scope.
    MdaText out;
    (engine.*text)(parameter, out);
    return out;
}
} // namespace

// Saved text is loaded first and raw bytes second, so a valid raw record wins if both are present.
// The results are ignored: a record that is refused leaves the engine's program as it was.
template <typename Engine>
MdaPianoHost<Engine>::MdaPianoHost(const juce::String& synthName, const juce::String& categoryText,
                                   const LoadData& data)
    : Synth(synthName, categoryText)
{
    PrepareMidiBufferForRendering(midi);
    if (data.state != nullptr)
        LoadState(data);
    // The length is limited before narrowing, so a huge range cannot wrap round to a small size
    // that ReceiveData would accept.
    if (data.begin != nullptr && data.end != nullptr && data.end >= data.begin)
        ReceiveData(data.begin, static_cast<int32_t>(std::min<std::ptrdiff_t>(data.end - data.begin, INT32_MAX)));
}

template <typename Engine>
std::string MdaPianoHost<Engine>::GetProgramName(int program)
{
    // The range check comes before the engine's table is read, and a number outside it gets a
    // neutral name.
    if (program < 0 || program >= Engine::kProgramCount)
        return "Default";
    return engine.GetProgramRecord(program).name;
}

template <typename Engine>
std::string MdaPianoHost<Engine>::GetCurrentProgramName()
{
    return GetProgramName(engine.GetProgram());
}

template <typename Engine>
std::string MdaPianoHost<Engine>::GetParameterName(int parameter)
{
    return EngineText(engine, &Engine::GetParameterName, parameter);
}

template <typename Engine>
void MdaPianoHost<Engine>::SetParameterValue(int parameter, double value)
{
    // Clamped while still a double, so the engine receives 0 to 1 whatever a modulation sends.
    engine.SetParameter(parameter, static_cast<float>(std::clamp(value, 0.0, 1.0)));
}

template <typename Engine>
std::string MdaPianoHost<Engine>::GetParameterText(int parameter)
{
    return EngineText(engine, &Engine::GetParameterDisplay, parameter) + " " + GetParameterLabel(parameter);
}

template <typename Engine>
std::string MdaPianoHost<Engine>::GetParameterLabel(int parameter)
{
    return EngineText(engine, &Engine::GetParameterLabel, parameter);
}

// Appends the parameter floats and then the name with its terminator, so the length varies with
// the name. This is not the layout that ReceiveData reads.
template <typename Engine>
void MdaPianoHost<Engine>::GetParameterValues(juce::MemoryBlock& out)
{
    const MdaProgram& program = engine.GetProgramRecord(engine.GetProgram());
    out.append(program.param, sizeof(program.param));
    out.append(program.name, std::strlen(program.name) + 1);
}

template <typename Engine>
void MdaPianoHost<Engine>::GetStateRecord(uint8_t (&out)[kStateSize]) const
{
    const int current = engine.GetProgram();
    // The index is stored little-endian, so program 3 begins with the bytes 3, 0, 0, 0 on any
    // machine.
    const juce::int32 index =
        static_cast<juce::int32>(juce::ByteOrder::swapIfBigEndian(static_cast<uint32_t>(current)));
    std::memcpy(out, &index, 4);
    std::memcpy(out + 4, &engine.GetProgramRecord(current), sizeof(MdaProgram));
}

// Accepts the record whole or not at all: size and index are checked before the first engine call,
// so false means nothing has changed.
template <typename Engine>
bool MdaPianoHost<Engine>::ReceiveData(const uint8_t* bytes, int32_t size)
{
    static_assert(4 + sizeof(MdaProgram) == kStateSize, "index and one program record");
    if (bytes == nullptr || size != kStateSize)
        return false;
    const int index = static_cast<int>(static_cast<int32_t>(juce::ByteOrder::littleEndianInt(bytes)));
    if (index < 0 || index >= Engine::kProgramCount)
        return false;
    MdaProgram record;
    // Copied because the bytes may not be aligned for a program record.
    std::memcpy(&record, bytes + 4, sizeof(MdaProgram));
    // The program must be selected first. SetCurrentProgramRecord takes no index, so in the other
    // order the record would go to the program that was current before.
    engine.SetProgram(index);
    engine.SetCurrentProgramRecord(record);
    return true;
}

// Prefers a separate file entry and writes its quoted name. Without a file tree, or if writing the
// entry fails, the record goes inline as Base64, so the state is saved either way.
template <typename Engine>
bool MdaPianoHost<Engine>::SaveState(ByteBuffer& writer, FileTree* files)
{
    uint8_t record[kStateSize];
    GetStateRecord(record);
    if (files != nullptr)
    {
        const juce::String entry = RecordEntryName(name, record, kStateSize);
        if (files->WriteBytes(entry, record, kStateSize))
        {
            writer.WriteKeyText("state : ", ("\"" + entry + "\"").toRawUTF8(), true);
            return true;
        }
    }
    const juce::MemoryBlock block(record, kStateSize);
    writer.WriteKeyText("state : ", ("\"" + block.toBase64Encoding() + "\"").toRawUTF8(), true);
    return true;
}

template <typename Engine>
bool MdaPianoHost<Engine>::LoadState(const LoadData& data)
{
    if (data.state == nullptr)
        return false;
    const StateTextNode* line = data.state->FindChild("state");
    if (line == nullptr || line->childCount != 1)
        return false;
    const std::string text = line->Child(0)->GetText(true);
    juce::MemoryBlock record;
    if (NamesBinEntry(text))
    {
        // Only a plain entry name of the patch's own folder is read.
        if (!IsPlainEntryName(text) || data.folder == nullptr)
            return false;
        ByteBuffer bytes;
        // ReadFile returns an error text, so a text that is not empty means the read failed.
        if (data.folder->ReadFile(juce::String::fromUTF8(text.c_str()), bytes).isNotEmpty())
            return false;
        // A negative size would turn into an enormous one when cast, hence the floor of zero.
        record.append(bytes.data, static_cast<size_t>(std::max<int32_t>(bytes.size, 0)));
    }
    else if (!DecodeBase64Block(juce::String::fromUTF8(text.c_str()), record))
        return false;
    // The size is tested before the call, so ReceiveData never reads past a short record.
    return record.getSize() == static_cast<size_t>(kStateSize) &&
           ReceiveData(static_cast<const uint8_t*>(record.getData()), kStateSize);
}

template <typename Engine>
void MdaPianoHost<Engine>::Prepare(int sampleRate, int /*blockSize*/)
{
    prepared.store(true);
    engine.SetSampleRate(static_cast<float>(sampleRate));
}

template <typename Engine>
OndrelFrame* MdaPianoHost<Engine>::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    static const OndrelFrame kSilentFrame{};
    // A missing frame is replaced by an empty one, so the note state still advances and the
    // comparison with the previous frame still takes place.
    ChromaticConvertFrame(frame != nullptr ? *frame : kSilentFrame, currentFrame, 0, chromaticState, false);

    // One channel per voice, no bends: the engines play whole semitones.
    MidiRenderSettings settings;
    settings.bendRange = 0;
    settings.pairLimit = 7;
    settings.pressureMode = kPressureChannel;
    settings.mpe = false;
    settings.multiChannel = true;
    settings.channel = 0;
    midi.clear();
    RenderFrameToMidi(currentFrame, previousFrame, noteState, settings, midi, nullptr);
    // Stored before the early return below, so a block without a stereo area does not make the
    // next one repeat the same note changes.
    previousFrame = currentFrame;

    SignalBlock::StereoArea* out = block.AsStereo();
    if (out == nullptr)
        return nullptr;
    const int frames = std::clamp(static_cast<int>(out->count), 0, SignalBlock::kMaxFrames);
    // The whole area is cleared, not just the frames in use, so no old samples remain behind the
    // rendered part.
    std::fill(std::begin(out->left), std::end(out->left), 0.0f);
    std::fill(std::begin(out->right), std::end(out->right), 0.0f);
    engine.Process(out->left, out->right, frames, midi);
    return nullptr;
}

// The member bodies live in this source file, so other sources can link only against the engines
// instantiated here. A new engine needs its own line.
template class MdaPianoHost<mdaPiano>;
template class MdaPianoHost<mdaEPiano>;
