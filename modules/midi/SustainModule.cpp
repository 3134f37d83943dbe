/*
 * Carries notes on after their strings are released, using two stages that both run on each input
 * frame. The held stage keeps the input ids and either freezes, follows or fades its voices; the
 * infinite stage gives its notes new ids and links them to the strings through infiniteMap. The
 * kind decides which stage's frame is returned, so after a change of kind the other stage is
 * already up to date. The panel changes the kind and the parameters, and gets back the level of
 * the returned frame through displayLevel.
 */
#include "modules/midi/SustainModule.h"

#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "framework/PortType.h"
#include "modules/midi/ChromaticConvertFrame.h"
#include "modules/midi/HeldVoice.h"
#include "modules/midi/NoteFilterModule.h"

#include <cmath>
#include <cstdio>

namespace
{
const char* KindName(int kind)
{
    if (kind == SustainModule::kFreeze)
        return "freeze";
    if (kind == SustainModule::kPiano)
        return "piano";
    return "infinite";
}

// Any name other than "freeze" and "piano", the empty one included, gives the infinite kind.
// KindName falls back the same way for unknown numbers.
int KindFromName(const std::string& name)
{
    if (name == "freeze")
        return SustainModule::kFreeze;
    if (name == "piano")
        return SustainModule::kPiano;
    return SustainModule::kInfinite;
}
} // namespace

// The release knob is painted by the module itself, and only for the piano kind.
const ParameterSpec SustainModule::kTable[2] = {
    ParameterSpec::Switch(kPedal, ' ').KeepFace().Default(0.0).SavedCable("enabled").Port(kPortEnable),
    ParameterSpec::Knob(kRelease, "RELEASE TIME", 0, ReleaseTimeText).KeepFace().Default(0.7).SavedCable("release"),
};

SustainModule::SustainModule(ModuleAPI& moduleApi, const LoadData& data) : OndrelModule(moduleApi, kModuleKindMidi)
{
    // Must precede LoadState, or the defaults would replace the loaded values.
    SetParameterDefaults(kTable);
    selectorTexture = api.CreateTexture(1);
    if (data.state != nullptr)
        LoadState(data);
    SetParameterPorts(kTable);
}

// The textures belong to the API.
SustainModule::~SustainModule() = default;

void SustainModule::ChooseKind(int newKind)
{
    // A new kind starts with the pedal up, unless a cable or a controller
    // holds the pedal.
    ParameterRecord& pedal = modulations[kPedal];
    if (pedal.kind != kExternalValueKind && pedal.kind != kCableKind)
        pedal.SetValue(0.0);
    kind.exchange(newKind);
}

// The factor is the frames-th root of 0.001, where frames is the release time counted in frames.
// For release 0.7 and frames of 10 ms this is 10000 x 0.49 / 10 = 490 frames and a factor of about
// 0.986; applied 490 times it leaves a thousandth of the level.
double SustainModule::DecayPerFrame(double release, float durationInMs)
{
    // A frame without a length (an unset duration) still counts as 0.1 ms,
    // so released notes keep fading.
    const double frames = 10000.0 * release * release / std::fmax(static_cast<double>(durationInMs), 0.1);
    // The negated test also catches a NaN release, which then ends the note instead of spreading
    // into its level.
    if (!(frames > 0.0))
        return 0.0; // no release time: released notes end at once
    return std::exp(std::log(0.001) / frames);
}

std::string SustainModule::ReleaseTimeText(double release)
{
    double seconds = 10.0 * release * release;
    // Negated so that NaN becomes 0 too. The cap below keeps the conversion to an integer in
    // range, even for an infinite value.
    if (!(seconds >= 0.0))
        seconds = 0.0;
    seconds = std::fmin(seconds, 1.0e6);
    // The value is a float: 0.7 squared comes out a hair below 0.49, which
    // must still read 4.9.
    const long long tenths = static_cast<long long>(std::floor(seconds * 10.0 + 1.0e-3));
    char text[32];
    // Built from whole tenths, so nothing is rounded up again: 49 gives 4 and 9, shown as "4.9s".
    std::snprintf(text, sizeof text, "%lld.%llds", tenths / 10, tenths % 10);
    return text;
}

void SustainModule::DrawParameter(int i, Texture* texture, bool selected)
{
    DrawParameterFace(kTable, i, texture, selected);
}

void SustainModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    // Loaded once, so the knob and the selector show the same kind within one paint.
    const int current = kind.load();
    if (current == kPiano)
    {
        const Sprite cell = api.LayoutRect(panel, 0.0f, 0.38f, 1.0f, 0.27f, 0.0f);
        api.Knob(cell, kRelease, modulations[kRelease], mouse);
        api.DrawSprite(cell, parameterTextures[kRelease], 1.0f, displayLevel.load());
    }
    if (selectorTexture != nullptr)
        selector.DrawSelector(api, api.LayoutRect(panel, 0.05f, 0.13f, 0.9f, 0.2f, 0.0f), *selectorTexture, mouse,
                              GetStyle(), current);
    const Sprite pedal = api.LayoutRect(panel, 0.2f, 0.71f, 0.6f, 0.28f, 0.0f);
    DrawSwitch(pedal, parameterTextures[kPedal], kPedal, modulations[kPedal].Value() > 0.5 ? 1.0f : 0.0f, ' ', mouse);
    api.RegisterWidget(PluginHostID(0), kPedal, pedal);
}

bool SustainModule::SaveState(ByteBuffer& writer, FileTree*)
{
    const int current = kind.load();
    writer.WriteKeyText("kind : ", KindName(current), true);
    SaveParameter(writer, kTable[0]);
    // The release time is written only for the piano kind, the one whose panel shows the knob.
    if (current == kPiano)
        SaveParameter(writer, kTable[1]);
    return true;
}

bool SustainModule::LoadState(const LoadData& data)
{
    if (data.state == nullptr)
        return false;
    const StateTextNode& state = *data.state;
    LoadParameters(state, kTable);
    // Sets the kind directly: ChooseKind could lift the pedal that LoadParameters has just
    // restored.
    kind.exchange(KindFromName(state.GetValue("kind", false)));
    return true;
}

void SustainModule::Prepare(bool, int32_t rate, int32_t)
{
    sampleRate = rate;
}

OndrelFrame* SustainModule::ProcessNoteFrame(OndrelFrame* frame)
{
    // Read once per frame, so a change from the panel cannot mix two kinds within a frame.
    const int current = kind.load();
    OndrelFrame& out = current == kInfinite ? infinite : held;
    // Without input no stage advances, and the current kind's last frame is returned again.
    if (frame == nullptr)
        return &out;
    const OndrelFrame& in = *frame;
    const bool pedal = renderModulations[kPedal].Value() > 0.5;
    const bool frozen = pedal && current == kFreeze;
    // Stays 0 while the pedal is up, which makes RunHeldStage end released notes in the same
    // frame.
    float decay = 0.0f;
    if (frozen)
        decay = 1.0f;
    else if (pedal)
        decay = static_cast<float>(DecayPerFrame(renderModulations[kRelease].Value(), in.durationInMs));

    held.CopyContext(in);
    held.durationInMs = in.durationInMs;
    RunInfiniteStage(in, pedal);
    RunHeldStage(in, frozen, decay);

    // The last voice in the list supplies the level; an empty list shows 0.
    const int count = out.notes.LiveCount();
    displayLevel.store(count == 0 ? 0.0f : AtLeastOne(out.notes.voices[count - 1].amplitude.Newest()) / 127.0f);
    return &out;
}

// Updates the voices already held, removes the finished ones and then admits new onsets. The ids
// to keep are gathered first and applied in one call, so the list does not change under the loop.
// The caller's decay matters only for voices missing from the input, and not at all when frozen.
void SustainModule::RunHeldStage(const OndrelFrame& in, bool frozen, float decay)
{
    NoteList& notes = held.notes;
    int32_t kept[kMaxFrameVoices];
    int keptCount = 0;
    for (int k = 0, m = notes.LiveCount(); k < m; ++k)
    {
        FrameVoice& voice = notes.voices[k];
        const FrameVoice* from = frozen ? nullptr : in.notes.FindVoice(voice.id);
        if (frozen)
        {
            // The voice's own newest values are pushed again, so its frames go on while pitch and
            // level stand still, whatever the string does meanwhile.
            voice.PushFrame(voice.pitch.Newest(), AtLeastOne(voice.amplitude.Newest()), voice.brightness.Newest(),
                            in.durationInMs);
        }
        else if (from != nullptr)
        {
            voice.PushFrame(from->pitch.Newest(), AtLeastOne(from->amplitude.Newest()), from->brightness.Newest(),
                            in.durationInMs);
            voice.SetPartials(from->partials);
        }
        else
        {
            // Released: fades by the decay per frame (0 ends it now).
            voice.PushFrame(voice.pitch.Newest(), std::fmax(1.0f, AtLeastOne(voice.amplitude.Newest()) * decay),
                            voice.brightness.Newest() * decay, in.durationInMs);
            // Partials fade by the same factor as the voice, which keeps their balance.
            for (FramePartial& partial : voice.partials)
                partial.amplitude *= decay;
            // The level was floored at 1 above, so reaching 1 marks the end, and skipping the id
            // drops the voice. From 100 with a decay of 0.5 the levels are 50, 25, 12.5, 6.25,
            // 3.125 and 1.5625; the seventh frame gives 1 and ends it. A decay of 0 ends it in the
            // first.
            if (!(AtLeastOne(voice.amplitude.Newest()) > 1.0f))
                continue;
        }
        kept[keptCount++] = voice.id;
    }
    notes.KeepOnly(kept, keptCount);
    if (frozen)
        return; // new playing is ignored while the chord is frozen

    for (int i = 0, n = in.notes.LiveCount(); i < n; ++i)
    {
        const FrameVoice& voice = in.notes.voices[i];
        // Only onsets enter. A note struck in an earlier frame of a freeze is past age 1 when the
        // pedal comes up, so it stays out until it is struck again.
        if (voice.age != 1 || notes.FindVoice(voice.id) != nullptr)
            continue;
        if (!(voice.velocity > 0.0f && voice.velocity <= 10000.0f) || voice.note < 11 || voice.note > 127)
            continue; // would not start: it takes no room either
        // The quietest voices make way until at least one place below kMaxAddedVoices is free. The
        // velocity and note tests above must come first, or a note that cannot start would push
        // out a sounding one.
        while (notes.count >= kMaxAddedVoices)
            RemoveQuietestVoice(notes);
        if (!notes.AddVoice(voice.id, voice.note, voice.velocity, voice.flag))
            continue;
        // The added voice is the last in the list. This holds only after AddVoice succeeds;
        // otherwise the lines below would alter some other voice.
        FrameVoice& added = notes.voices[notes.count - 1];
        const float amplitude = AtLeastOne(voice.amplitude.Newest());
        added.PushFrame(voice.pitch.Newest(), amplitude, voice.brightness.Newest(), in.durationInMs);
        added.SetPartials(voice.partials);
    }
}

// Each onset gets a fresh output id, and infiniteMap links the input id to it. A note can so
// outlive its string, and the next note on that string does not take it over. The order is: end
// released notes, start onsets, follow the sounding strings, let the rest ring, then trim the map.
void SustainModule::RunInfiniteStage(const OndrelFrame& in, bool pedal)
{
    infinite.CopyContext(in);
    infinite.durationInMs = in.durationInMs;
    NoteList& notes = infinite.notes;
    const int inputCount = in.notes.LiveCount();
    int32_t inputIds[kMaxFrameVoices];
    bool played = false;
    for (int i = 0; i < inputCount; ++i)
    {
        inputIds[i] = in.notes.voices[i].id;
        played = played || in.notes.voices[i].age == 1;
    }

    // With the pedal up, or when a new note is struck, the notes whose
    // strings are released end. Done before the new notes start, so that a
    // stage full of ringing notes still has room for them.
    if (!pedal || played)
    {
        int32_t kept[kMaxFrameVoices];
        int keptCount = 0;
        // An output note survives if some voice in the current input still maps to it; a note left
        // ringing has no such link.
        for (int k = 0, m = notes.LiveCount(); k < m; ++k)
            if (infiniteMap.MapsTo(notes.voices[k].id, inputIds, inputCount))
                kept[keptCount++] = notes.voices[k].id;
        notes.KeepOnly(kept, keptCount);
    }

    for (int i = 0; i < inputCount; ++i)
    {
        const FrameVoice& voice = in.notes.voices[i];
        if (voice.age != 1)
            continue;
        const int32_t id = TakeVoiceId();
        // A full map can still take an input id it already contains, because Set then needs no new
        // entry. If the note cannot start, the old link is erased, or the new voice would steer
        // the note of an earlier one in the loop below.
        const bool room = !infiniteMap.full() || infiniteMap.Contains(voice.id);
        if (room && notes.AddVoice(id, RoundedNote(voice.pitch.Newest()), voice.velocity, voice.flag))
            infiniteMap.Set(voice.id, id);
        else
            infiniteMap.Erase(voice.id);
    }

    int32_t followed[kMaxFrameVoices];
    int followedCount = 0;
    for (int i = 0; i < inputCount; ++i)
    {
        const FrameVoice& voice = in.notes.voices[i];
        int32_t outputId = 0;
        // An input voice without a link, such as one that found no room at its onset, is passed
        // over for as long as it sounds.
        if (!infiniteMap.Find(voice.id, outputId))
            continue;
        FrameVoice* target = notes.FindVoice(outputId);
        if (target == nullptr)
            continue;
        target->PushFrame(voice.pitch.Newest(), AtLeastOne(voice.amplitude.Newest()), voice.brightness.Newest(),
                          in.durationInMs);
        if (followedCount < kMaxFrameVoices)
            followed[followedCount++] = outputId;
    }

    // Pedal down and nothing new: released notes ring on unchanged.
    if (pedal && !played)
        for (int k = 0, m = notes.LiveCount(); k < m; ++k)
        {
            // This pass is needed only with the pedal down and no onset, since in the other cases
            // the released notes were removed above. Voices already pushed from the input are
            // skipped, or they would get two frames in one pass.
            FrameVoice& voice = notes.voices[k];
            bool wasFollowed = false;
            for (int j = 0; j < followedCount && !wasFollowed; ++j)
                wasFollowed = followed[j] == voice.id;
            if (!wasFollowed)
                RingOnAtAveragePitch(voice, in.durationInMs);
        }

    // Forgets the strings that have stopped, but not their notes. If input 5 drives output 20 and
    // stops with the pedal down, the link goes while note 20 rings on; at the next onset nothing
    // maps to 20, and it ends. This comes last because the steps above still read the links.
    infiniteMap.KeepOnly(inputIds, inputCount);
}
