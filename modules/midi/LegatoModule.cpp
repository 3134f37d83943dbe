/*
 * Builds a legato version of the incoming note frame in two stages that keep their state between
 * calls. ProcessNoteFrame first lets StealAndStart admit new notes into legato, replacing a nearby
 * one where the range allows, then lets Follow refresh the admitted notes and drop those the input
 * no longer carries. HoldReleasedNotes then derives output from legato. DropNote serves both steps
 * of the first stage and keeps stealMap in agreement with the notes that sound. Painting and
 * processing meet in the atomic settings and activity flags, and the enable parameter merely picks
 * which frame is returned.
 */
#include "modules/midi/LegatoModule.h"

#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "modules/midi/ChromaticConvertFrame.h"
#include "modules/midi/HeldVoice.h"
#include "modules/midi/HoldReleasedNotes.h"
#include "modules/midi/SwitchedNoteModule.h"

#include <cmath>

namespace
{
// Semitone distance of two pitches, each rounded as floor(x + 0.5); NaN for a
// pitch that is not a number, which matches no range.
double SemitoneDistance(float a, float b)
{
    // Rounding comes before subtracting, so the result is a whole number: 59.6 and 60.4 both round
    // to 60 and are 0 apart, while 60.4 and 60.5 round to 60 and 61 and are 1 apart.
    return std::fabs(std::floor(static_cast<double>(a) + 0.5) - std::floor(static_cast<double>(b) + 0.5));
}

const char* const kCaptions[2] = {"MORE LEGATO, LESS POLYPHONY", "MORE LEGATO, LONGER NOTES"};

std::string RangeName(int i)
{
    return i == 0 ? "NO NOTE STEALING" : "STEAL NOTE RANGE " + std::to_string(i);
}

std::string ExtensionName(int i)
{
    return i == 0 ? "NO NOTE EXTENSION" : std::to_string(i) + " MS NOTE EXTENSION";
}
} // namespace

// The switch is the header's: the standard face of parameter 0.
const ParameterSpec LegatoModule::kTable[1] = {ParameterSpec::Plain(kEnable).SavedCable("enable")};

// An option's index is itself the stored value, in semitones or milliseconds, so the reels need no
// conversion table.
LegatoModule::LegatoModule(ModuleAPI& moduleApi, const LoadData& data)
    : OndrelModule(moduleApi, kModuleKindMidi),
      rangeSelector(
          kRangeOptions, RangeName, [this] { return stealingRange.load(); }, [this](int i) { stealingRange.store(i); }),
      extensionSelector(
          kExtensionOptions, ExtensionName, [this] { return extensionMs.load(); },
          [this](int i) { extensionMs.store(i); })
{
    rangeSelector.lit = [this] { return IsStealing(); };
    extensionSelector.lit = [this] { return IsHolding(); };
    const Canvas2::Style& style = GetStyle();
    for (int k = 0; k < 2; ++k)
    {
        captionTextures[k] = api.CreateTexture(1);
        if (captionTextures[k] == nullptr)
            continue;
        const Texture::Rect whole{0.0f, 0.0f, 1.0f, 1.0f};
        captionTextures[k]->FillBox(whole, 0.0f, 0.0f, style.backgroundColor - 0.05f);
        captionTextures[k]->DrawText(kCaptions[k], whole, style.labelColor, 1, 1);
    }
    rangeTexture = api.CreateTexture(1);
    extensionTexture = api.CreateTexture(1);
    // Loading comes last and only with a state; without one both settings stay at 0.
    if (data.state != nullptr)
        LoadState(data);
}

// The textures belong to the API.
LegatoModule::~LegatoModule() = default;

void LegatoModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    const Canvas2::Style& style = GetStyle();
    // DrawSelector is handed a reference, so a texture that could not be created has to be caught
    // before it is dereferenced.
    if (rangeTexture != nullptr)
        rangeSelector.DrawSelector(api, panel.SubRect(0.03f, 0.15f, 0.94f, 0.11f), *rangeTexture, mouse, style,
                                   stealingRange.load());
    api.DrawSprite(panel, captionTextures[0], 0.0f, 0.27f, 1.0f, 0.09f, 0.0f);
    if (extensionTexture != nullptr)
        extensionSelector.DrawSelector(api, panel.SubRect(0.03f, 0.44f, 0.94f, 0.11f), *extensionTexture, mouse, style,
                                       extensionMs.load());
    api.DrawSprite(panel, captionTextures[1], 0.0f, 0.55f, 1.0f, 0.09f, 0.0f);
    DrawHeader(panel, mouse);
}

bool LegatoModule::SaveState(ByteBuffer& writer, FileTree*)
{
    SaveParameters(writer, kTable);
    // The words before the colon are the names LoadState looks up; changing one side alone would
    // lose the setting in saved patches.
    writer.WriteKeyInt("stealing : ", stealingRange.load(), true);
    writer.WriteKeyInt("extending : ", extensionMs.load(), true);
    return true;
}

bool LegatoModule::LoadState(const LoadData& data)
{
    if (data.state == nullptr)
        return false;
    const StateTextNode& state = *data.state;
    LoadParameters(state, kTable);
    // The current value is handed over along with the key, and the result is stored without being
    // limited to the reel's options.
    stealingRange.store(StateIntOrZero(state, "stealing", stealingRange.load()));
    extensionMs.store(StateIntOrZero(state, "extending", extensionMs.load()));
    return true;
}

PanelAppearance LegatoModule::GetPanelStyle()
{
    PanelAppearance appearance;
    appearance.width = 1.5f;
    return appearance;
}

int LegatoModule::HeldFrames(int extension, float durationInMs)
{
    // Rounds to the nearest whole frame: 50 ms at 2.5 ms a frame gives 20, while 1 ms gives
    // floor(0.4 + 0.5) = 0 and holds nothing. The lower limit of 0.1 ms keeps a zero frame length
    // from dividing.
    const double frames = std::floor(extension / std::fmax(static_cast<double>(durationInMs), 0.1) + 0.5);
    // A loaded extension is not limited to the reel; keep the count an int.
    return static_cast<int>(std::fmin(std::fmax(frames, 0.0), 1.0e9));
}

OndrelFrame* LegatoModule::ProcessNoteFrame(OndrelFrame* frame)
{
    // Without an input neither stage advances, and the output of the previous call is returned
    // whatever the switch says.
    if (frame == nullptr)
        return &output;
    const OndrelFrame& in = *frame;
    legato.CopyContext(in);
    legato.durationInMs = in.durationInMs;
    // Stealing runs before releases are handled, so a note that ends in the very frame a new one
    // starts can still be stolen by it. Follow then gives the newly started voice its values for
    // this same frame.
    StealAndStart(in);
    Follow(in);
    stealing.store(legato.notes.count < in.notes.count ? 1 : 0);
    HoldReleasedNotes(legato, output, holdMap, HeldFrames(extensionMs.load(), in.durationInMs));
    holding.store(legato.notes.count < output.notes.count ? 1 : 0);
    return renderModulations[kEnable].Value() >= 0.5 ? &output : frame;
}

void LegatoModule::StealAndStart(const OndrelFrame& in)
{
    const int range = stealingRange.load();
    NoteList& notes = legato.notes;
    for (int i = 0, n = in.notes.LiveCount(); i < n; ++i)
    {
        const FrameVoice& voice = in.notes.voices[i];
        // A note enters at age 1 only. A stolen note that is still held in the input is older, so
        // it cannot slip back in here; its way back is DropNote.
        if (voice.age != 1 || notes.FindVoice(voice.id) != nullptr)
            continue;
        // The quietest note close enough gives way to the new one.
        const FrameVoice* quietest = nullptr;
        for (int k = 0, m = notes.LiveCount(); k < m; ++k)
        {
            const FrameVoice& candidate = notes.voices[k];
            // Written as a negated <= so that a NaN distance is skipped; a plain > would let it
            // through. With range 2, a new note at 60 can replace one from 58 to 62.
            if (!(SemitoneDistance(voice.pitch.Newest(), candidate.pitch.Newest()) <= range))
                continue;
            // The comparison is strict, so among equally quiet notes the earlier one in the list
            // is taken.
            if (quietest == nullptr ||
                AtLeastOne(candidate.amplitude.Newest()) < AtLeastOne(quietest->amplitude.Newest()))
                quietest = &candidate;
        }
        if (quietest != nullptr && quietest->id > 0)
        {
            // The id is copied first because quietest points into the list that DropNote is about
            // to change.
            const int32_t stolen = quietest->id;
            // This must precede Set, since DropNote erases every link leading to the stolen id and
            // would erase the new one too. Links do not chain: if B stole A and C now steals B,
            // B's link to A goes, and releasing C brings back B but not A.
            DropNote(stolen, in, false);
            stealMap.Set(voice.id, stolen);
        }
        // A note that does not start cannot end either: it keeps nothing stolen.
        if (!notes.AddVoice(voice.id, voice.note, AtLeastOne(voice.amplitude.Newest()), 1))
            stealMap.Erase(voice.id);
    }
}

void LegatoModule::Follow(const OndrelFrame& in)
{
    int32_t released[kMaxFrameVoices];
    int releasedCount = 0;
    NoteList& notes = legato.notes;
    for (int k = 0, m = notes.LiveCount(); k < m; ++k)
    {
        FrameVoice& voice = notes.voices[k];
        const FrameVoice* from = in.notes.FindVoice(voice.id);
        if (from == nullptr)
        {
            // Ids are collected and dropped after the loop, because dropping removes voices and
            // may add a restarted one to the list being walked.
            released[releasedCount++] = voice.id;
            continue;
        }
        voice.PushFrame(from->pitch.Newest(), AtLeastOne(from->amplitude.Newest()), from->brightness.Newest(),
                        in.durationInMs);
        voice.SetPartials(from->partials);
    }
    for (int k = 0; k < releasedCount; ++k)
        DropNote(released[k], in, true);
}

void LegatoModule::DropNote(int32_t id, const OndrelFrame& input, bool restart)
{
    // Nobody can bring this voice back once it ends.
    for (int k = stealMap.size() - 1; k >= 0; --k)
        if (stealMap.OutputIdAt(k) == id)
            stealMap.Erase(stealMap.InputIdAt(k));
    RemoveVoiceById(legato.notes, id);
    int32_t stolen = 0;
    // The stolen note returns only if the input still carries it and it is not sounding already,
    // which keeps one id from appearing twice.
    if (restart && stealMap.Find(id, stolen) && legato.notes.FindVoice(stolen) == nullptr)
        if (const FrameVoice* voice = input.notes.FindVoice(stolen))
        {
            const float amplitude = AtLeastOne(voice->amplitude.Newest());
            if (legato.notes.AddVoice(stolen, voice->note, amplitude, 1))
            {
                // The added voice is the last in the list. It gets its values here because Follow
                // has already finished its pass over the voices for this frame.
                FrameVoice& back = legato.notes.voices[legato.notes.count - 1];
                back.PushFrame(voice->pitch.Newest(), amplitude, voice->brightness.Newest(), input.durationInMs);
                back.SetPartials(voice->partials);
            }
        }
    // Erased last, as the lookup above still needs the link; with restart off, the link is simply
    // forgotten.
    stealMap.Erase(id);
}
