#pragma once

#include "core/Modulator.h"
#include "core/OndrelFrame.h"
#include "core/Sprite.h"

#include <cstdint>

class OndrelModule;
class Texture;

// The slider columns of the amp extension's panels ("Harmonics", "Bow MOD",
// the harmonic EQ): each column is a vertical slider of one parameter whose
// box shows the value the parameter has for one voice (the loudest of the
// last frame), so a per-voice source moves the box while the slider sets the
// record. Render thread, inside the module's paint pass.
struct VoiceSliderColumns
{
    // The area in fractions of the panel, its width scaled about its centre.
    float areaX = 0.0f, areaY = 0.0f, areaW = 1.0f, areaH = 1.0f;
    float widthScale = 1.0f;
    // Column i at firstX + i x step of the area, width wide.
    float firstX = 0.0f, step = 0.125f, width = 0.111f;
    int firstParameter = 1;
    int count = 8;
};

// The box of a column: height 0.4 at 1 - v - 0.2 (centred on 1 - v), fitted
// to the ratio 0.5.
constexpr float kVoiceSliderBoxHeight = 0.4f;
constexpr float kVoiceSliderBoxAspect = 0.5f;

// What record gives for voice at the voice's place in time: its age in
// 128-frame engine blocks from its start (Modulator::VoiceValue).
float VoiceSliderValue(const ParameterRecord& record, const FrameVoice& voice, float sampleRate, float position);

// Paints every column: the background in a centred strip a third of the
// column wide, the box at the voice's value, the slider of the parameter
// (ModuleAPI::Slider), the parameter's texture in the box and its cable end.
// Returns the parameters the user changed, bit i for parameter i.
uint32_t PaintVoiceSliders(OndrelModule& module, const Sprite& panel, MouseState& mouse, Texture* background,
                           const VoiceSliderColumns& columns, const FrameVoice& voice, float sampleRate);
