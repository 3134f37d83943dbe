/*
 * Passes note frames through and mixes in one voice played with the pointer. Pointer events wait
 * in a queue until ProcessAudioFrame drains it, and ApplyEvent turns them into the state of that
 * voice. Each block then pushes one frame of the voice and appends it to a copy of the input. The
 * same object also keeps the look, chosen from the patch name and overridden by a saved state.
 */
#include "modules/midi/KeyboardModule.h"

#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "framework/PatchInfo.h"
#include "modules/midi/KeyboardLayout.h"

#include <algorithm>

KeyboardModule::KeyboardModule(ModuleAPI& moduleApi, const LoadData& data) : OndrelModule(moduleApi, kModuleKindMidi)
{
    // The patch sets the look first, so that a saved "type" read below replaces it.
    type.store(IsKeysPatch(api.GetPatchInfo().path) ? 0 : 1);
    for (Texture** t : {&whiteKey, &litWhiteKey, &blackKey, &litBlackKey, &octavePicture, &marker, &dot, &typeTexture})
        *t = api.CreateTexture(kTextureDrawn);
    // Middle of the 0..1 range in which PaintBody moves this value towards the mean pitch.
    modulations[1].SetValue(0.5);
    if (data.state == nullptr || !LoadState(data))
        ReceiveData(data.begin, static_cast<int32_t>(data.end - data.begin));
}

// The textures belong to the API.
KeyboardModule::~KeyboardModule() = default;

bool KeyboardModule::IsKeysPatch(const std::string& patchName)
{
    // A loaded patch is known by its file's path: its name is the file name
    // without the extension. Built-in racks carry their name as it is.
    std::string name = patchName;
    // Only a name with a slash loses its extension: "racks/organ.x" gives "organ", while "organ.x"
    // stays whole and does not match. A leading dot is not taken as the start of an extension.
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
    {
        name = name.substr(slash + 1);
        const size_t dot = name.find_last_of('.');
        if (dot != std::string::npos && dot > 0)
            name = name.substr(0, dot);
    }
    return name == "piano" || name == "organ";
}

std::string KeyboardModule::TypeSelector::GetItemName(int i)
{
    if (i == 0)
        return "KEYS";
    if (i == 1)
        return "4D MPE";
    return "?";
}

bool KeyboardModule::SaveState(ByteBuffer& writer, FileTree*)
{
    writer.WriteKeyInt("type : ", type.load(), true);
    return true;
}

bool KeyboardModule::LoadState(const LoadData& data)
{
    if (data.state == nullptr)
        return false;
    for (int i = 0; i < data.state->childCount; ++i)
    {
        const StateTextNode* entry = data.state->Child(i);
        // Any positive number selects look 1. Without an entry the look stays as it was.
        if (entry != nullptr && entry->name == "type")
            type.store(entry->GetIntValue() > 0 ? 1 : 0);
    }
    return true;
}

PanelAppearance KeyboardModule::GetPanelStyle()
{
    PanelAppearance appearance;
    appearance.width = 9.0f;
    appearance.colour = Color(0xFFF0A095u);
    return appearance;
}

int KeyboardModule::PushPointerEvent(const PointerEvent& event)
{
    return events.PushDropOldest(event);
}

void KeyboardModule::ObserveFrame(OndrelFrame* frame)
{
    // A null frame leaves the last copy on display.
    if (frame != nullptr)
        display = *frame;
}

void KeyboardModule::ApplyEvent(const PointerEvent& event)
{
    if (event.velocity == 0.0f)
    {
        pointerSounding = false;
        return;
    }
    // Another press on the sounding note only updates the values below, so a drag within one key
    // keeps its voice and id. A different note starts a new voice under a new id.
    if (!pointerSounding || pointerVoice.note != event.note)
    {
        pointerSounding = false;
        const int32_t id = TakeVoiceId();
        NoteList gate; // the one start rule of every note module
        // A refused note leaves pointerSounding false, so nothing is added to the output.
        if (gate.Accepts(event.note, event.velocity))
        {
            pointerVoice.Start(id, event.note, static_cast<float>(event.note), event.velocity, 0.5f, 0, 0);
            // The first frame of the voice is pushed later in the same block.
            pointerVoice.age = 0;
            pointerSounding = true;
        }
    }
    pointerNote = event.note;
    pointerPitch = event.pitch;
    pointerVelocity = event.velocity;
    pointerBrightness = event.brightness;
}

OndrelFrame* KeyboardModule::ProcessAudioFrame(SignalBlock&, OndrelFrame* frame)
{
    // Returns before the queue is read, so events wait for the next block that has a frame.
    if (frame == nullptr)
        return nullptr;
    lowestKey.store(KeyboardLayout::LowestKeyFor(frame->lowestNote));

    PointerEvent event;
    // Drains the whole queue before the voice advances; the last event decides what this block
    // plays.
    while (events.Pop(&event, 1) == 1)
        ApplyEvent(event);

    // The voice advances even when the frame has no room for it, so its age and history keep pace
    // with the blocks.
    if (pointerSounding)
        pointerVoice.PushFrame(static_cast<float>(pointerNote), std::max(pointerVelocity, 1.0f), pointerBrightness,
                               frame->durationInMs);

    // The copy leaves the caller's frame unchanged. The returned pointer refers to this member,
    // which the next block overwrites.
    output = *frame;
    if (pointerSounding && output.notes.count <= 7)
    {
        TakeVoiceId();
        if (output.notes.Accepts(pointerNote, pointerVelocity))
            if (FrameVoice* v = output.notes.AppendVoice())
                *v = pointerVoice;
    }
    return &output;
}
