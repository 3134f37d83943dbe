/*
 * Copies each starting input voice into one of two note frames and returns the passed one. For
 * every frame, both targets first take over the input's context and update the notes they already
 * hold; only then does `Route` add the new voices. The counts are published last, for readers on
 * another thread.
 */
#include "modules/midi/NoteFilterModule.h"

#include "modules/midi/ChromaticConvertFrame.h"
#include "modules/midi/NoteFrameRecord.h"
#include "modules/midi/UpdateHeldNotes.h"

NoteFilterModule::NoteFilterModule(ModuleAPI& moduleApi) : SwitchedNoteModule(moduleApi)
{
    modulations[kRejectedRecord] = MakeNoteFrameRecord(&rejected);
    modulations[kPassedRecord] = MakeNoteFrameRecord(&passed);
}

NoteFilterModule::~NoteFilterModule() = default;

void RemoveQuietestVoice(NoteList& list)
{
    const int n = list.LiveCount();
    if (n == 0)
        return;
    int quietest = 0;
    // Levels below 1.0 tie, so 0.2 and 0.9 count as equal and the earlier voice goes.
    for (int i = 1; i < n; ++i)
        if (AtLeastOne(list.voices[i].amplitude.Newest()) < AtLeastOne(list.voices[quietest].amplitude.Newest()))
            quietest = i;
    // Closing the gap by shifting keeps the remaining voices in their order.
    for (int i = quietest + 1; i < n; ++i)
        list.voices[i - 1] = list.voices[i];
    list.count = n - 1;
}

const OndrelFrame& NoteFilterModule::FilterInput(const OndrelFrame& in)
{
    return in;
}

void NoteFilterModule::ObserveInput(const OndrelFrame&)
{
}

OndrelFrame* NoteFilterModule::ProcessNoteFrame(OndrelFrame* frame)
{
    // Without an input the passed frame is returned as the last call left it.
    if (frame == nullptr)
        return &passed;
    const OndrelFrame& in = FilterInput(*frame);
    for (OndrelFrame* target : {&rejected, &passed})
    {
        target->CopyContext(in);
        target->durationInMs = in.durationInMs;
        UpdateHeldNotes(this, *target, in);
    }
    ObserveInput(in);
    Route(in, IsActive());
    passedCount.store(passed.notes.count);
    rejectedCount.store(rejected.notes.count);
    return &passed;
}

void NoteFilterModule::Route(const OndrelFrame& in, bool active)
{
    for (int i = 0, n = in.notes.LiveCount(); i < n; ++i)
    {
        const FrameVoice& voice = in.notes.voices[i];
        // Older voices were routed when they started, so changing the settings does not move them.
        if (voice.age != 1)
            continue;
        NoteList& target = active && Rejects(voice) ? rejected.notes : passed.notes;
        // Leaves at most 7 notes, so that the new one becomes the eighth.
        while (target.count > 7)
            RemoveQuietestVoice(target);
        const float amplitude = AtLeastOne(voice.amplitude.Newest());
        if (!target.AddVoice(voice.id, voice.note, amplitude, voice.flag))
            continue;
        // `AddVoice` appends, so the new voice is the last one.
        FrameVoice& added = target.voices[target.count - 1];
        added.PushFrame(voice.pitch.Newest(), amplitude, voice.brightness.Newest(), in.durationInMs);
        added.SetPartials(voice.partials);
    }
}
