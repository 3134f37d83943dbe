/*
 * Moves each incoming note to the tuned pitch of its nearest key, using a table built from a scale
 * and a keyboard map. A tuning file replaces one of the two, a saved state both; either way
 * Rebuild then makes a new table under settingsLock and publishes it. The audio side borrows the
 * current table with Acquire for one block and must give it back with Release, while painting and
 * lookups hold it through a shared pointer. The loaded flag is set only after a table has been
 * published.
 */
#include "modules/midi/MicrotonalModule.h"

#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "modules/midi/RemadeVoices.h"
#include "modules/midi/SwitchedNoteModule.h"
#include "modules/midi/tunings/KbmFile.h"
#include "modules/midi/tunings/ScalaText.h"
#include "modules/midi/tunings/SclFile.h"
#include "modules/midi/tunings/TuningError.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace
{
std::string LowerExtension(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    // std::tolower is undefined for negative values, which a plain char can hold for non-ASCII
    // letters, hence the cast to unsigned char.
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// Only a regular file small enough for the readers: a path from a patch must
// not make the loader wait on a pipe or a device.
bool IsReadableTuningFile(const std::string& path)
{
    // The overloads taking an error code report a missing or unreachable path through it instead
    // of throwing, so LoadResource can answer with its own error text.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) || error)
        return false;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return !error && size <= Tunings::kMaxTuningTextBytes;
}

// The order of the calls also settles NaN: std::fmax returns its other argument, so a NaN comes
// out as 1. Otherwise 0.2 gives 1 and 130 gives 127.
float Limited(float pitch)
{
    return std::fmin(std::fmax(pitch, 1.0f), 127.0f);
}

// Every voice on the tuned pitch of its nearest key: the output note from its
// note, the pitch from its newest pitch, both limited to 1..127.
struct NearestKeys
{
    // Only borrowed: a NearestKeys must not outlive the hold on its tuning.
    const Tunings::Tuning& tuning;

    bool Keeps(const FrameVoice&) const { return true; }
    int32_t NoteOf(const FrameVoice& v) const
    {
        // Rounds to the nearest whole note, 60.4 to 60 and 60.5 to 61. Limiting first keeps the
        // result within 1 to 127.
        return static_cast<int32_t>(std::floor(Limited(MicrotonalModule::RetunedPitch(tuning, v.note)) + 0.5f));
    }
    float PitchOf(const FrameVoice& v) const
    {
        return Limited(MicrotonalModule::RetunedPitch(tuning, v.pitch.Newest()));
    }
};

// Rebuilds a step from the only thing a patch stores of it, its cents. The value is the octave
// fraction plus 1: 700 cents give about 1.5833 and a full octave of 1200 gives 2.
Tunings::Tone CentsTone(float cents)
{
    Tunings::Tone tone;
    tone.kind = Tunings::Tone::Cents;
    tone.cents = cents;
    tone.value = tone.cents / 1200.0 + 1.0;
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", tone.cents);
    tone.text = text;
    return tone;
}
} // namespace

MicrotonalModule::MicrotonalModule(ModuleAPI& moduleApi)
    : OndrelModule(moduleApi, kModuleKindMidi), scale(Tunings::DefaultScale()),
      mapping(Tunings::DefaultKeyboardMapping())
{
    tickTexture = api.CreateTexture(1);
    // A table has to be published before the first block or paint, because the code that fetches
    // it dereferences it without a null test.
    tuning.Publish(std::make_shared<Tunings::Tuning>(scale, mapping));
}

// The textures belong to the API; replaced tunings go with the hand-over.
MicrotonalModule::~MicrotonalModule() = default;

float MicrotonalModule::RetunedPitch(const Tunings::Tuning& table, double x)
{
    // Far beyond the table every key reads its last entry; keep the key an int.
    const double key = std::floor(std::fmin(std::fmax(x, -1000.0), 1000.0) + 0.5);
    // The table answers with a frequency, so it is turned back into a note number, which may fall
    // between two keys.
    return FrequencyToNote(static_cast<float>(table.FrequencyForNote(static_cast<int32_t>(key))));
}

float MicrotonalModule::RetunedPitch(double x)
{
    // The shared pointer keeps this table alive through the lookup even if a load replaces it
    // meanwhile.
    const std::shared_ptr<Tunings::Tuning> sounding = tuning.Get();
    return RetunedPitch(*sounding, x);
}

Tunings::Scale MicrotonalModule::GetScale()
{
    // The copy is made while the lock is held, so a load cannot change the scale halfway through
    // it.
    const std::lock_guard<std::mutex> hold(settingsLock);
    return scale;
}

Tunings::KeyboardMapping MicrotonalModule::GetMapping()
{
    // This is a separate lock from the one in GetScale: a load between the two calls can change
    // either half.
    const std::lock_guard<std::mutex> hold(settingsLock);
    return mapping;
}

PanelAppearance MicrotonalModule::GetPanelStyle()
{
    PanelAppearance appearance;
    appearance.width = 3.0f;
    return appearance;
}

void MicrotonalModule::FillTickTexture()
{
    if (tickTexture != nullptr)
        tickTexture->FillBox(Texture::Rect{0.0f, 0.0f, 1.0f, 1.0f}, 0.0f, 0.0f, 0.7f);
}

void MicrotonalModule::BuildPanel(const std::string& displayName)
{
    OndrelModule::BuildPanel(displayName);
    FillTickTexture();
}

void MicrotonalModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    // One thin mark per key at its tuned pitch.
    const Sprite strip = panel.SubRect(0.1f, 0.33f, 0.8f, 0.22f);
    tuning.Collect(); // a tuning the audio thread held during a change
    const std::shared_ptr<Tunings::Tuning> sounding = tuning.Get();
    for (int32_t n = 0; n < 128; ++n)
    {
        // Limiting keeps each mark on the strip: the highest possible pitch, 127, starts at about
        // 0.992 and ends at 0.998.
        const float pitch = Limited(RetunedPitch(*sounding, n));
        api.DrawSprite(strip.SubRect(pitch / 128.0f, 0.0f, 0.006f, 1.0f), tickTexture, 0.0f, 0.0f);
    }
}

std::string MicrotonalModule::LoadResource(const std::string& path)
{
    const std::string extension = LowerExtension(path);
    const bool isScale = extension == ".scl";
    if (!isScale && extension != ".kbm")
        return kWrongFormat;
    // Tested before the lock is taken, so settingsLock is not held while the file system is asked.
    if (!IsReadableTuningFile(path))
        return kLoadError;
    {
        // Held over both the read and Rebuild, so that SaveState cannot run between the new half
        // and the attempt to tune it.
        const std::lock_guard<std::mutex> hold(settingsLock);
        // A reader that throws does so before the assignment, so the former scale or map stays as
        // it was.
        try
        {
            if (isScale)
                scale = Tunings::ReadSclFile(path);
            else
                mapping = Tunings::ReadKbmFile(path);
        }
        catch (const Tunings::TuningError&)
        {
            return kLoadError;
        }
        if (!Rebuild())
            return kLoadError;
    }
    loaded.store(true);
    return {};
}

bool MicrotonalModule::Rebuild()
{
    try
    {
        // The table is complete before Publish is called. When its constructor throws, Publish is
        // never reached.
        tuning.Publish(std::make_shared<Tunings::Tuning>(scale, mapping));
        return true;
    }
    catch (const Tunings::TuningError&)
    {
        return false;
    }
}

bool MicrotonalModule::SaveState(ByteBuffer& writer, FileTree*)
{
    const std::lock_guard<std::mutex> hold(settingsLock);
    // Every step, also those below the root, so that the scale comes back whole.
    for (size_t k = 0; k < scale.tones.size(); ++k)
        writer.WriteKeyFloat(("cents " + std::to_string(k + 1) + " : ").c_str(), scale.tones[k].cents, true);
    writer.WriteKeyInt("key count : ", mapping.mapSize, true);
    writer.WriteKeyInt("first key : ", mapping.firstMidiNote, true);
    writer.WriteKeyInt("last key : ", mapping.lastMidiNote, true);
    writer.WriteKeyInt("middle key : ", mapping.middleNote, true);
    writer.WriteKeyInt("tuning constant : ", mapping.tuningConstantNote, true);
    writer.WriteKeyFloat("tuning freq : ", mapping.tuningFrequency, true);
    writer.WriteKeyInt("degrees : ", mapping.octaveDegree, true);
    // Stops at the shorter of mapSize and the key list, so a map that claims more keys than it
    // holds is not read past its end.
    for (int32_t j = 0; j < mapping.mapSize && static_cast<size_t>(j) < mapping.keys.size(); ++j)
    {
        const std::string key = "key " + std::to_string(j) + " : ";
        const int32_t entry = mapping.keys[static_cast<size_t>(j)];
        // A negative entry marks an unmapped key. It is written as "_", which LoadState turns back
        // into -1.
        if (entry < 0)
            writer.WriteKeyText(key.c_str(), "_", true);
        else
            writer.WriteKeyInt(key.c_str(), entry, true);
    }
    return true;
}

bool MicrotonalModule::LoadState(const LoadData& data)
{
    if (data.state == nullptr)
        return false;
    const StateTextNode& state = *data.state;
    // A "file" entry decides alone: the steps and keys beside it are not read, and LoadResource
    // does the locking, the rebuild and the loaded flag.
    if (state.FindChild("file") != nullptr)
    {
        const std::string error = LoadResource(state.GetValue("file", true));
        if (!error.empty())
            api.PostMessage(error);
        return error.empty();
    }

    Tunings::Scale restored;
    restored.name = "Scale from patch";
    // Steps are taken in the order they stand in the state; the number in "cents 3" is not looked
    // at.
    for (int32_t i = 0; i < state.childCount; ++i)
    {
        const StateTextNode& entry = *state.Child(i);
        if (entry.name.rfind("cents ", 0) == 0 && entry.childCount == 1)
            restored.tones.push_back(CentsTone(ParseFloatOrZero(*entry.Child(0))));
    }
    restored.count = static_cast<int32_t>(restored.tones.size());

    const int32_t keyCount = StateIntOrZero(state, "key count", 0);
    // Checked before the resize below and before any member is touched, so a refused count leaves
    // the scale, the map and the tuning unchanged.
    if (keyCount < 0 || keyCount > kMaxKeyCount)
    {
        api.PostMessage(kLoadError);
        return false;
    }
    Tunings::KeyboardMapping restoredMap = Tunings::DefaultKeyboardMapping();
    restoredMap.mapSize = keyCount;
    restoredMap.keys.resize(static_cast<size_t>(keyCount));
    for (int32_t j = 0; j < keyCount; ++j)
    {
        const std::string key = "key " + std::to_string(j);
        const StateTextNode* entry = state.FindChild(key);
        // The "_" has to be caught here because it is not a number; the other entries are read as
        // integers with the key's own index as the fallback.
        if (entry != nullptr && entry->childCount == 1 && entry->Child(0)->name == "_")
            restoredMap.keys[static_cast<size_t>(j)] = -1;
        else
            restoredMap.keys[static_cast<size_t>(j)] = StateIntOrZero(state, key.c_str(), j);
    }
    restoredMap.firstMidiNote = StateIntOrZero(state, "first key", 0);
    restoredMap.lastMidiNote = StateIntOrZero(state, "last key", 127);
    restoredMap.middleNote = StateIntOrZero(state, "middle key", 63);
    restoredMap.tuningConstantNote = StateIntOrZero(state, "tuning constant", 63);
    restoredMap.tuningFrequency = state.GetNumber("tuning freq", 440.0);
    restoredMap.octaveDegree = StateIntOrZero(state, "degrees", 7);

    bool built = false;
    {
        // Scale and map are filled in as locals and moved in together, so the lock is short and no
        // save can pair a new scale with an old map.
        const std::lock_guard<std::mutex> hold(settingsLock);
        scale = std::move(restored);
        mapping = std::move(restoredMap);
        built = Rebuild();
    }
    if (!built)
    {
        // The restored steps and map stay, so that saving again loses nothing.
        api.PostMessage(kLoadError);
        return false;
    }
    loaded.store(true);
    return true;
}

OndrelFrame* MicrotonalModule::ProcessNoteFrame(OndrelFrame* frame)
{
    // A null frame yields the output as the previous block left it.
    if (frame == nullptr)
        return &output;
    const OndrelFrame& in = *frame;
    // keys refers to the acquired table, so Release must come after its last use. No return lies
    // between the two.
    const NearestKeys keys{*tuning.Acquire()};
    output.CopyContext(in);
    output.durationInMs = in.durationInMs;
    // A fixed array on the stack, as this runs on the audio thread and must not allocate.
    int32_t restarts[kMaxFrameVoices];
    const int restartCount = FollowRemadeVoices(in, output, sources, keys, restarts);
    RestartRemadeVoices(in, output, sources, keys, restarts, restartCount);
    for (int i = 0, n = in.notes.LiveCount(); i < n; ++i)
    {
        const FrameVoice& from = in.notes.voices[i];
        // Age 1 marks a voice that begins in this block. Older ones are dealt with by the follow
        // and restart calls above.
        if (from.age == 1)
            StartRemadeVoice(from, from.velocity, output, sources, keys, in.durationInMs);
    }
    tuning.Release();
    return &output;
}
