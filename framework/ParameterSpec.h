#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// How a parameter's state key carries its value (OndrelModule::SaveParameters
// and LoadParameters).
enum class ParameterState : uint8_t
{
    kNone,     // not part of the module's state
    kValue,    // the value with two decimals; loads clamped to 0..1, 0 for no number
    kCable,    // the value or the cable it follows (SaveParameterCable, LoadParameterState)
    kVelocity, // the value x 128 as a whole number; loads divided by 128, clamped to 0..1
};

// What DrawParameter draws for a parameter (OndrelModule::DrawParameterFace).
enum class ParameterFace : uint8_t
{
    kNone,   // nothing: the module draws it itself, or it has no face
    kKnob,   // a knob with the caption, the step count and the value text
    kSwitch, // a push button with the label character
};

// One parameter of a module, written once: its index, what DrawParameter
// draws for it, its state key, its default, its port type and its knob's
// cell in the panel. A module lists its parameters as a constant table of
// these (ParameterTable) and hands the table to the OndrelModule helpers that
// set the defaults, save and load the keyed records, draw the faces and paint
// the knobs; its own code then holds only what the module does.
//
// Written with the builders, one row a line:
//   ParameterSpec::Knob(kCompress, "COMPRESS").Default(0.0).SavedValue("compression").At(0.0f, 0.11f, 1.0f, 0.22f)
struct ParameterSpec
{
    // The text a knob shows under its caption for a value v (0..1).
    using ValueText = std::string (*)(double value);

    int index = 0;
    ParameterFace face = ParameterFace::kNone;
    const char* caption = nullptr; // knob title
    char label = ' ';              // switch label
    // A parameter that follows a cable (record kind 111) is drawn as a plain
    // button (a knob's with its caption) unless its face stays.
    bool faceWhenCabled = false;
    int steps = 0;                 // knob steps, 0 for a continuous knob
    ValueText valueText = nullptr; // null: the value x 100 as a whole number
    const char* key = nullptr;     // state key, without the " : " separator
    ParameterState state = ParameterState::kNone;
    bool hasDefault = false; // without one the record keeps what the table had
    double defaultValue = 0.0;
    int32_t portType = 0; // a PortType; 0 leaves the API's default
    bool hasKnob = false; // painted by OndrelModule::PaintKnobs in the cell below
    float knobX = 0.0f, knobY = 0.0f, knobW = 0.0f, knobH = 0.0f; // fractions of the panel

    static constexpr ParameterSpec Knob(int i, const char* title, int stepCount = 0, ValueText text = nullptr)
    {
        ParameterSpec s;
        s.index = i;
        s.face = ParameterFace::kKnob;
        s.caption = title;
        s.steps = stepCount;
        s.valueText = text;
        return s;
    }
    static constexpr ParameterSpec Switch(int i, char switchLabel)
    {
        ParameterSpec s;
        s.index = i;
        s.face = ParameterFace::kSwitch;
        s.label = switchLabel;
        return s;
    }
    // A parameter without a face of the table's: state, default or port only.
    static constexpr ParameterSpec Plain(int i)
    {
        ParameterSpec s;
        s.index = i;
        return s;
    }

    // The state key and its form (ParameterState).
    constexpr ParameterSpec SavedValue(const char* stateKey) const { return Saved(stateKey, ParameterState::kValue); }
    constexpr ParameterSpec SavedCable(const char* stateKey) const { return Saved(stateKey, ParameterState::kCable); }
    constexpr ParameterSpec SavedVelocity(const char* stateKey) const
    {
        return Saved(stateKey, ParameterState::kVelocity);
    }
    constexpr ParameterSpec Default(double value) const
    {
        ParameterSpec s = *this;
        s.hasDefault = true;
        s.defaultValue = value;
        return s;
    }
    constexpr ParameterSpec Port(int32_t type) const
    {
        ParameterSpec s = *this;
        s.portType = type;
        return s;
    }
    // Keeps the face while the parameter follows a cable.
    constexpr ParameterSpec KeepFace() const
    {
        ParameterSpec s = *this;
        s.faceWhenCabled = true;
        return s;
    }
    constexpr ParameterSpec At(float x, float y, float w, float h) const
    {
        ParameterSpec s = *this;
        s.hasKnob = true;
        s.knobX = x;
        s.knobY = y;
        s.knobW = w;
        s.knobH = h;
        return s;
    }

private:
    constexpr ParameterSpec Saved(const char* stateKey, ParameterState form) const
    {
        ParameterSpec s = *this;
        s.key = stateKey;
        s.state = form;
        return s;
    }
};

// A module's parameter table: its rows in the order they are saved and
// painted. It points at a constant array and copies nothing.
class ParameterTable
{
public:
    template <size_t N>
    constexpr ParameterTable(const ParameterSpec (&table)[N]) : rows(table), count(static_cast<int>(N))
    {
    }

    const ParameterSpec* begin() const { return rows; }
    const ParameterSpec* end() const { return rows + count; }
    int size() const { return count; }
    // The row of parameter i, or null.
    const ParameterSpec* Find(int i) const
    {
        for (const ParameterSpec& row : *this)
            if (row.index == i)
                return &row;
        return nullptr;
    }

private:
    const ParameterSpec* rows;
    int count;
};
