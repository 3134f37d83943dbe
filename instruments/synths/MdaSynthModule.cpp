/*
 * Keeps the engine's current program and the module's parameter records in step. Choosing a
 * program or receiving a raw block copies the program into the records; restoring and every audio
 * block copy records back into the program. The records therefore win: a value written only to the
 * program lasts until the next block. Text loading fills just the records and relies on Restore,
 * or the next block, to carry them into the engine.
 */
#include "instruments/synths/MdaSynthModule.h"

#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "instruments/synths/DX10.h"
#include "instruments/synths/JX10.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>

namespace
{
// Legato pairs of an ended and a new note at most this many semitones apart.
constexpr int kPairLimit = 7;

// Infinities and NaN become 0 before the clamp is tried, so 1.7 gives 1 but infinity gives 0.
float ClampedParameter(double value)
{
    return std::isfinite(value) ? static_cast<float>(std::clamp(value, 0.0, 1.0)) : 0.0f;
}

std::string LowerCaseKey(std::string text)
{
    // tolower is undefined for negative values other than EOF, hence the step through unsigned
    // char for bytes above 127.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
} // namespace

template <typename Engine>
MdaSynthModule<Engine>::MdaSynthModule(ModuleAPI& moduleApi, const char* beyondText)
    : OndrelModule(moduleApi, kModuleKindInstrument), programSelector(*this, beyondText)
{
    PrepareMidiBufferForRendering(midi);
}

// LoadState accepts whatever state text is present, so the raw block is tried only when there is
// none.
template <typename Engine>
void MdaSynthModule<Engine>::Restore(const LoadData& data)
{
    const bool loaded = data.state != nullptr && LoadState(data);
    // The length is capped before it is narrowed; otherwise one of 2^32 + 124 bytes would wrap to
    // 124 and pass for a JX10 block.
    const bool received =
        !loaded && data.begin != nullptr && data.end != nullptr && data.end > data.begin &&
        ReceiveData(data.begin, static_cast<int32_t>(std::min<std::ptrdiff_t>(data.end - data.begin, INT32_MAX)));
    // Neither a state nor a block the module takes: program 0 as it comes.
    if (!loaded && !received)
    {
        RecordsFromProgram();
        engine.Update();
        return;
    }
    // After LoadState this is what brings the loaded values into the program. After ReceiveData it
    // replaces the block's raw floats with the clamped values of the records.
    ProgramFromRecords(modulations);
}

template <typename Engine>
float MdaSynthModule<Engine>::RecordValue(int i) const
{
    return ClampedParameter(modulations[i].Value());
}

template <typename Engine>
void MdaSynthModule<Engine>::RecordsFromProgram()
{
    const auto& program = engine.programs[engine.currentProgram];
    for (int i = 0; i < Engine::kNumParameters; ++i)
        modulations[i].SetValue(ClampedParameter(program.params[i]));
}

// The caller chooses the source: Restore passes the stored records, the block pass the ones
// prepared for rendering.
template <typename Engine>
void MdaSynthModule<Engine>::ProgramFromRecords(const ParameterRecord* records)
{
    auto& program = engine.programs[engine.currentProgram];
    for (int i = 0; i < Engine::kNumParameters; ++i)
        program.params[i] = static_cast<float>(records[i].Value());
    engine.Update();
}

// The index must change first, because RecordsFromProgram reads whichever program is current.
// Without that copy the next block would write the old program's values over the newly chosen one.
template <typename Engine>
bool MdaSynthModule<Engine>::SelectProgram(int i)
{
    if (i < 0 || i >= Engine::kNumPrograms)
        return false;
    engine.currentProgram = i;
    engine.Update();
    RecordsFromProgram();
    return true;
}

template <typename Engine>
std::string MdaSynthModule<Engine>::ProgramSelector::GetItemName(int i)
{
    if (i < 0 || i >= Engine::kNumPrograms)
        return beyond;
    const auto& name = module.engine.programs[i].name;
    // The length is bounded by the array, so a name that fills it without a terminator is still
    // read within its bounds.
    return std::string(name, strnlen(name, sizeof name));
}

template <typename Engine>
void MdaSynthModule<Engine>::ProgramSelector::DoAction(int i)
{
    if (module.SelectProgram(i))
        initialised = false;
}

// Values come from the stored records rather than the render ones, so what modulation adds during
// a block is not written into the state.
template <typename Engine>
bool MdaSynthModule<Engine>::SaveState(ByteBuffer& writer, FileTree*)
{
    const auto& name = engine.programs[engine.currentProgram].name;
    writer.WriteKeyText("program : ", std::string(name, strnlen(name, sizeof name)).c_str(), true);
    for (int i = 0; i < Engine::kNumParameters; ++i)
        writer.WriteKeyFloat((std::string(Engine::GetParameterName(i)) + " : ").c_str(), modulations[i].Value(), true);
    return true;
}

// A program name that is absent or unknown leaves the current program as it is, and a parameter
// without an entry keeps its record's value. Where two programs share a name the later one is
// chosen, as the search runs to the end.
template <typename Engine>
bool MdaSynthModule<Engine>::LoadState(const LoadData& data)
{
    if (data.state == nullptr)
        return false;
    const StateTextNode& node = *data.state;
    const std::string programName = node.GetValue("program", true);
    for (int p = 0; p < Engine::kNumPrograms; ++p)
    {
        const auto& name = engine.programs[p].name;
        if (!programName.empty() && programName == std::string(name, strnlen(name, sizeof name)))
        {
            engine.currentProgram = p;
            engine.Update();
        }
    }
    for (int c = 0; c < node.childCount; ++c)
    {
        const StateTextNode* entry = node.Child(c);
        if (entry == nullptr || entry->name == "program")
            continue;
        // Only the key from the text is lower-cased; the engine's name is compared as it stands,
        // so it has to be in lower case to match.
        const std::string key = LowerCaseKey(entry->GetText(true));
        for (int i = 0; i < Engine::kNumParameters; ++i)
            if (key == Engine::GetParameterName(i))
            {
                const StateTextNode* value = entry->Child(0);
                // An entry must have exactly one child to count as a value; with none or several
                // the parameter becomes 0.
                modulations[i].SetValue(
                    value != nullptr && entry->childCount == 1 ? ClampedParameter(ParseFloatOrZero(*value)) : 0.0f);
                break;
            }
    }
    return true;
}

// Nothing changes until both size and index have passed, so a refused block leaves the module
// untouched. The name follows the parameters: at byte 100 for JX10's 24 parameters, at byte 68 for
// DX10's 16.
template <typename Engine>
bool MdaSynthModule<Engine>::ReceiveData(const uint8_t* bytes, int32_t size)
{
    if (bytes == nullptr || size != kProgramBlockSize)
        return false;
    const int index = static_cast<int>(static_cast<int32_t>(juce::ByteOrder::littleEndianInt(bytes)));
    if (index < 0 || index >= Engine::kNumPrograms)
        return false;
    engine.currentProgram = index;
    engine.Update();
    auto& program = engine.programs[index];
    for (int i = 0; i < Engine::kNumParameters; ++i)
    {
        // Building the bits from bytes and copying them into the float works on either host byte
        // order and needs no alignment of the input.
        const uint32_t bits = juce::ByteOrder::littleEndianInt(bytes + 4 + 4 * i);
        std::memcpy(&program.params[i], &bits, sizeof(float));
    }
    std::memcpy(program.name, bytes + 4 + 4 * Engine::kNumParameters, Engine::kNameLength);
    program.name[Engine::kNameLength - 1] = 0;
    // The records must take the new values too, or the next block would overwrite the received
    // program with the old ones.
    RecordsFromProgram();
    engine.Update();
    return true;
}

template <typename Engine>
void MdaSynthModule<Engine>::Prepare(bool, int32_t sampleRate, int32_t)
{
    engine.SetSampleRate(static_cast<float>(sampleRate));
    engine.Update();
}

// Runs in a fixed order: parameters, then notes to MIDI, then sound. A missing frame is treated as
// one with nothing in it, so the note tracking goes on through blocks that bring no notes.
template <typename Engine>
OndrelFrame* MdaSynthModule<Engine>::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    static const OndrelFrame kSilentFrame{};
    const OndrelFrame& current = frame != nullptr ? *frame : kSilentFrame;
    if (frame != nullptr)
        frame->flags |= 1u;

    // Modulators and cables act every block.
    ProgramFromRecords(renderModulations);

    MidiRenderSettings settings;
    settings.pairLimit = kPairLimit;
    settings.pressureMode = kPressureChannel;
    settings.multiChannel = true;
    settings.channel = 0;
    // Called after the shared settings are filled in, so a derived module can replace them as well
    // as add its own.
    AddRenderSettings(settings, block);
    // Clearing keeps the buffer's storage, so refilling it needs no new memory while the events
    // fit.
    midi.clear();
    RenderFrameToMidi(current, previousFrame, noteState, settings, midi, nullptr);
    // RenderFrameToMidi needs the preceding block's frame, so this one takes its place only after
    // the call.
    previousFrame = current;

    SignalBlock::StereoArea* out = block.AsStereo();
    if (out == nullptr)
        return nullptr;
    // Both channels are cleared over their full length, so samples beyond the block's count are
    // silent.
    std::fill(std::begin(out->left), std::end(out->left), 0.0f);
    std::fill(std::begin(out->right), std::end(out->right), 0.0f);
    float* outputs[2] = {out->left, out->right};
    engine.Process(nullptr, outputs, std::clamp(static_cast<int>(out->count), 0, SignalBlock::kMaxFrames), midi);
    return nullptr;
}

// The member definitions live in this source file, so each engine used with the template needs a
// line here to link.
template class MdaSynthModule<JX10>;
template class MdaSynthModule<DX10>;
