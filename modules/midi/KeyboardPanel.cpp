// The keyboard module's panel: its fixed textures, the keys or the voice dots,
// and the pointer note. Render thread, under the host's lock.
#include "modules/midi/KeyboardModule.h"

#include "core/Texture.h"
#include "engine/OndrelPlayer.h"
#include "framework/ModuleAPI.h"
#include "modules/midi/KeyboardLayout.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kOctaveMarks[8] = {0.0f, 0.18f, 0.355f, 0.52f, 0.675f, 0.82f, 0.955f, 1.0f};
constexpr int kColourHost = 5;

// One key face: a rounded box in its grey, its level layer lit when lit.
void DrawKeyFace(Texture* texture, float grey, bool lit)
{
    if (texture == nullptr)
        return;
    const Texture::Rect whole{0.0f, 0.0f, 1.0f, 1.0f};
    texture->Clear();
    texture->FillBox(whole, 0.1f, 0.0f, grey);
    texture->SetBoxLevel(Texture::Rect{0.05f, 0.02f, 0.9f, 0.96f}, lit ? 1.0f : 0.3f);
}

// NaN and both infinities give 0, since clamp alone would let NaN through.
float Clamp01(float v)
{
    return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}
} // namespace

// Redraws the fixed textures, skipping those that are null, and sets firstPaint so that the next
// PaintBody takes its first-paint branches.
void KeyboardModule::BuildPanel(const std::string&)
{
    // The keyboard draws no standard panel: only its own keys and marks.
    const bool flat = GetStyle().flat != 0;
    DrawKeyFace(whiteKey, flat ? 0.85f : 0.9f, false);
    DrawKeyFace(litWhiteKey, flat ? 0.85f : 0.9f, true);
    DrawKeyFace(blackKey, flat ? 0.25f : 0.12f, false);
    DrawKeyFace(litBlackKey, flat ? 0.25f : 0.12f, true);
    if (octavePicture != nullptr)
    {
        octavePicture->Clear();
        octavePicture->FillBox(Texture::Rect{0.0f, 0.0f, 1.0f, 1.0f}, 0.0f, 0.0f, 0.15f);
        for (float x : kOctaveMarks)
            octavePicture->DrawLine(x, 0.0f, x, 1.0f, 0.01f, 0.5f);
    }
    if (marker != nullptr)
    {
        marker->Clear();
        marker->FillBox(Texture::Rect{0.0f, 0.0f, 1.0f, 1.0f}, 0.3f, 0.0f, 0.6f);
    }
    if (dot != nullptr)
    {
        // 19 rings, each smaller and brighter than the one before.
        dot->Clear();
        // The first ring (i = 2) has size 1 and brightness 0.1, the last (i = 20) size 1/19 and
        // brightness 1. The inset of half the remaining size keeps them centred.
        for (int i = 2; i <= 20; ++i)
        {
            const float size = 1.0f - static_cast<float>(i - 2) / 19.0f;
            const float inset = (1.0f - size) * 0.5f;
            dot->FillEllipse(Texture::Rect{inset, inset, size, size}, 0.0f, static_cast<float>(i) / 20.0f, true);
        }
    }
    firstPaint = true;
}

// Works from the panel's copy of the output: collects the sounding notes, moves the follow value,
// draws the keys and voices, then handles the pointer. Because the pointer comes after the
// drawing, a change of heldKey shows from the next paint on.
void KeyboardModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop*)
{
    const int octaves = KeyboardLayout::OctavesFor(panel.ww, panel.hh);
    const int whiteKeys = 7 * octaves;
    const Sprite keyboard = panel.FitAspect(KeyboardLayout::kAspectPerOctave * static_cast<float>(octaves));
    const int lowest = lowestKey.load();
    const bool keysLook = type.load() == 0;

    // Sounding keys from the panel's copy of the output.
    bool sounding[128] = {};
    const int voices = display.notes.LiveCount();
    double pitchSum = 0.0;
    for (int i = 0; i < voices; ++i)
    {
        const FrameVoice& v = display.notes.voices[i];
        const float newest = v.pitch.Newest();
        pitchSum += newest;
        // The keys look lights the key nearest the bent pitch, the other look takes the note the
        // voice was started on.
        int note = keysLook ? static_cast<int>(std::lround(newest)) : v.note;
        // A single octave folds all notes into view: with lowest 48, note 65 becomes 53 and note
        // 40 becomes 52. Adding 12 before the second modulo is needed because the remainder of a
        // negative number is negative in C++.
        if (octaves == 1)
            note = lowest + (((note - lowest) % 12) + 12) % 12;
        if (note >= 0 && note < 128)
            sounding[note] = true;
    }
    if (voices > 0)
    {
        const double mean = pitchSum / voices;
        // Moves 4 % of the way to the mean pitch's place on the keyboard in each paint. With mean
        // 60, lowest 48 and 3 octaves the target is 12 / 36 = 0.333, so 0.5 becomes 0.48 + 0.0133
        // = 0.4933. Without voices the value rests.
        const double follow = 0.96 * modulations[1].Value() + 0.04 * (mean - lowest) / (12.0 * octaves);
        modulations[1].SetValue(std::isfinite(follow) ? std::clamp(follow, 0.0, 1.0) : 0.0);
    }

    if (const HostEntry* entry = api.GetHostEntry(kColourHost))
        api.SetColour(entry->colour);
    DrawKeys(keyboard, octaves, lowest, sounding);
    if (!keysLook && !firstPaint)
        DrawVoices(keyboard, octaves, lowest);

    HandlePointer(panel, keyboard, mouse, whiteKeys, lowest);

    if (typeTexture != nullptr)
        typeSelector.DrawSelector(api, panel.SubRect(0.9f, 0.0f, 0.1f, 0.2f), *typeTexture, mouse, GetStyle(),
                                  type.load());
    // Cleared last, because DrawKeys and the test before DrawVoices read it during this paint.
    firstPaint = false;
}

// Draws either the octave pictures or the keys. White keys go first so that the black ones, drawn
// in a second pass, lie on top of them.
void KeyboardModule::DrawKeys(const Sprite& keyboard, int octaves, int lowest, const bool* sounding)
{
    const int m = 7 * octaves;
    const float mf = static_cast<float>(m);
    if (type.load() != 0)
    {
        for (int o = 0; o < octaves; ++o)
            api.DrawSprite(Sprite(keyboard, static_cast<float>(o) / static_cast<float>(octaves), 0.0f,
                                  1.0f / static_cast<float>(octaves), 1.0f),
                           octavePicture, 0.0f, 0.0f);
    }
    else
    {
        for (int j = 0; j < m; ++j)
        {
            const int note = KeyboardLayout::WhiteKeyNote(j, lowest);
            // Notes rise with j, so once one is past the top key all later ones are too. The test
            // also keeps the index into sounding valid.
            if (note < 0)
                break;
            const bool lit = sounding[note];
            // On the first paint two of every three white keys use the lit face.
            Texture* face = firstPaint && j % 3 != 0 ? litWhiteKey : whiteKey;
            api.DrawSprite(Sprite(keyboard, static_cast<float>(j) / mf, 0.0f, 0.95f / mf, 1.0f), face, 0.0f,
                           lit ? 1.0f : 0.0f);
        }
        for (int j = 0; j < m; ++j)
        {
            const int white = KeyboardLayout::WhiteKeyNote(j, lowest);
            if (white < 0 || white + 1 > 119)
                break;
            if (!KeyboardLayout::HasBlackKeyAfter(j))
                continue;
            const int note = white + 1;
            // A sounding note shows at full level and wins over the held key's half level. White
            // keys have no such half level; they light only from sounding.
            const float value = sounding[note] ? 1.0f : (note == heldKey ? 0.5f : 0.0f);
            // The drawn key spans j + 0.6 to j + 1.2 in white-key units, inside the wider area
            // from j + 0.5 to j + 1.45 that KeyAt accepts.
            api.DrawSprite(
                Sprite(keyboard, (static_cast<float>(j) + 0.6f) / mf, 0.0f, 0.6f / mf, KeyboardLayout::kBlackKeyHeight),
                value > 0.0f ? litBlackKey : blackKey, 0.0f, value);
        }
    }
    // The first paint draws the dot over the first white key in both looks; DrawVoices, its other
    // user, is skipped then.
    if (firstPaint)
        api.DrawSprite(Sprite(keyboard, 0.0f, 0.0f, 0.95f / mf, 1.0f), dot, 0.0f, 0.0f);
}

// Draws two sprites per voice: a marker that stays on the started note and a dot that moves with
// the current pitch, so the distance between them shows the bend.
void KeyboardModule::DrawVoices(const Sprite& keyboard, int octaves, int lowest)
{
    const float mf = static_cast<float>(7 * octaves);
    for (int i = 0, n = display.notes.LiveCount(); i < n; ++i)
    {
        const FrameVoice& v = display.notes.voices[i];
        const float k = KeyboardLayout::NotePosition(v.note, lowest);
        const Sprite key(keyboard, (k + 0.1f) / mf, 0.0f, 0.8f / mf, 1.0f);
        api.DrawSprite(key.ScaledWidth(0.5f).ScaleY(0.9f), marker, 0.0f, 0.0f);

        // Averages at most the 8 newest frames to steady the dot, and no more than the voice's
        // age, so a young voice does not mix in entries from before its start.
        const int count = std::clamp(v.age, 1, 8);
        float brightness = 0.0f;
        for (int back = 0; back < count; ++back)
            brightness += v.brightness.Back(back);
        const float b = Clamp01(brightness / static_cast<float>(count));
        const float x = KeyboardLayout::PitchPosition(v.pitch.Newest(), lowest) / mf;
        // Full brightness puts the band's top at 0, none puts it at 0.8; with a height of 0.2 it
        // stays within the keyboard.
        const Sprite band(keyboard, x, 0.8f * (1.0f - b), 1.0f / mf, 0.2f);
        // The square root keeps quiet notes visible: level 127 gives 1 and so a dot scaled by 1.5,
        // level 32 still gives about 0.5 and a scale of 0.75.
        const float level = std::sqrt(std::max(v.amplitude.Newest(), 1.0f) / 127.0f);
        const Sprite spot = band.FitAspectTop(1.0f).Scaled(1.5f * (std::isfinite(level) ? level : 1.0f));
        api.DrawSprite(spot, dot, 0.0f, Clamp01(std::sqrt(std::max(v.velocity, 0.0f) / 127.0f)));
    }
}

// Turns the pointer's position into press and release events and keeps heldKey in step with them.
// It runs once per paint, so a held button sends a press each time, which carries height changes
// within a key to the audio thread.
void KeyboardModule::HandlePointer(const Sprite& panel, const Sprite& keyboard, MouseState& mouse, int whiteKeys,
                                   int lowest)
{
    // While a button is held the pointer is where the drag has taken it.
    const bool pressed = mouse.pressed != 0;
    const float px = static_cast<float>(mouse.mx + (pressed ? mouse.dx : 0));
    const float py = static_cast<float>(mouse.my + (pressed ? mouse.dy : 0));
    const auto inside = [px, py](const Sprite& s) {
        return px >= s.xx && px < s.xx + s.ww && py >= s.yy && py < s.yy + s.hh;
    };

    // Leaving the keyboard ends the note even while the button is down. An empty keyboard contains
    // no point, so this also releases the note before the size test below returns.
    if (heldKey != 0 && !inside(keyboard))
    {
        PushPointerEvent(PointerEvent{heldKey, static_cast<float>(heldKey), 0.0f, 0.0f});
        heldKey = 0;
    }
    // The sizes are divisors in the next step.
    if (!(keyboard.ww > 0.0f) || !(keyboard.hh > 0.0f))
        return;
    float keyTop = 0.0f;
    const int key = KeyboardLayout::KeyAt((px - keyboard.xx) / keyboard.ww, (py - keyboard.yy) / keyboard.hh, whiteKeys,
                                          lowest, keyTop);
    // The gap between two keys changes nothing, so a drag across it keeps the old note until it
    // reaches the next key.
    if (key == 0)
        return;
    if (pressed && inside(panel))
    {
        // The old key is released before the mute test, so a drag onto another key while muted
        // ends the old note without starting a new one.
        if (heldKey != 0 && heldKey != key)
        {
            PushPointerEvent(PointerEvent{heldKey, static_cast<float>(heldKey), 0.0f, 0.0f});
            heldKey = 0;
        }
        if (mouse.mute == 0)
        {
            const float y = Clamp01(keyTop);
            // Halfway down the key y is 0.5, giving velocity 64 and brightness 0.5; at three
            // quarters they are 96 and 0.25.
            PushPointerEvent(PointerEvent{key, static_cast<float>(key), 128.0f * y, 1.0f - y});
            heldKey = key;
        }
    }
    else if (!pressed && heldKey != 0 && heldKey != key)
    {
        PushPointerEvent(PointerEvent{heldKey, static_cast<float>(heldKey), 0.0f, 0.0f});
        heldKey = 0;
    }
}
