/*
 * Keeps a set of modulator rows, each with its own input sockets, and lets them be chosen, saved
 * and restored. Rows and inputs share the modulations array, and a row reaches its inputs through
 * child pointers into that array. Assigning a new modulator to a row replaces those pointers too,
 * so the constructor, ChooseOption and LoadModulators finish by calling RelinkOutputs.
 * ObserveFrame and Prepare supply the voice and the age in milliseconds kept for display.
 */
#include "modules/midi/ModulatorsModule.h"

#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "modules/midi/DisplayVoice.h"
#include "modules/midi/WobbleNoise.h"

#include <algorithm>

namespace
{
// The kind an input gets whenever its row is set up, changed or loaded. It appears in neither
// table below.
constexpr int32_t kEmpty = 255;
constexpr int kOutputPort = 2;
constexpr int kInputPort = 6;

struct Option
{
    const char* text;
    int32_t kind;
};
// The position in this table is the option's index on the reel, so a new order here also changes
// which kind an index means.
constexpr Option kOptionTable[ModulatorsModule::kOptions] = {
    {"OFF", 0},  {"ADSR", 20}, {"STRIKE", 1}, {"PRESSURE", 2}, {"BRIGHTNESS", 3}, {"WOBBLE", 21},
    {"MUX", 22}, {"SINE", 28}, {"SAW", 29},   {"SQUARE", 30},  {"INVERT", 31},
};

struct KindName
{
    const char* name;
    int32_t kind;
};
// The names a saved kind may carry; the first name of a kind is the one saved.
constexpr KindName kKindNames[] = {
    {"Off", 0},       {"Scalar", 0},    {"Strike", 1},  {"Pressure", 2}, {"Brightness", 3},
    {"Staccato", 10}, {"ADSR", 20},     {"Wobble", 21}, {"Mux", 22},     {"Sine", 28},
    {"Saw", 29},      {"Sawtooth", 29}, {"Square", 30}, {"Invert", 31},  {"Sourced", kCableKind},
};

// Returns the address of the pointer itself so that the caller can redirect it. Index 3 takes the
// default branch.
Modulator** ChildField(Modulator& m, int j)
{
    switch (j)
    {
        case 0: return &m.child1;
        case 1: return &m.child2;
        case 2: return &m.child3;
        default: return &m.child4;
    }
}
} // namespace

ModulatorsModule::ModulatorsModule(ModuleAPI& moduleApi, const LoadData& data)
    : OndrelModule(moduleApi, kModuleKindMidi)
{
    for (Texture*& texture : socketTextures)
        texture = api.CreateTexture(1);
    for (Texture*& texture : selectorTextures)
        texture = api.CreateTexture(1);
    panelGrey = GetStyle().flat ? 0.15f : 0.4f;
    // Has to come before the loop: the last row starts as kind 21, which is created with this
    // table.
    noiseTable = WobbleNoiseTable();

    const int host = api.GetHost().host;
    const int32_t startKinds[kRows] = {1, 2, 3, 21};
    for (int i = 0; i < kRows; ++i)
    {
        modulations[i] = startKinds[i] == 21 ? Modulator::CreateWobble(21, noiseTable) : Modulator(startKinds[i]);
        api.SetPortType(host, i, kOutputPort);
        for (int j = 0; j < kInputs; ++j)
        {
            modulations[InputIndex(i, j)] = Modulator(kEmpty);
            api.SetPortType(host, InputIndex(i, j), kInputPort);
        }
        selectors[i].Bind(*this, i);
        drawnCopies[i] = Modulator(kEmpty);
    }
    // Only after the loop, since each assignment in it overwrites whole modulators.
    RelinkOutputs();

    // The start kinds are already in place, so a state with fewer blocks than rows leaves the
    // remaining rows on them.
    bool loaded = false;
    if (data.state != nullptr)
        loaded = LoadState(data);
    // LoadState succeeds for any state that is present, even one without a modulator block, so the
    // raw data is used only when there is no state.
    if (!loaded && data.begin != nullptr && data.end > data.begin)
        ReceiveData(data.begin, static_cast<int32_t>(data.end - data.begin));
}

// The textures belong to the API; the noise table to the process.
ModulatorsModule::~ModulatorsModule() = default;

void ModulatorsModule::RelinkOutputs()
{
    for (int i = 0; i < kRows; ++i)
        for (int j = 0; j < kInputs; ++j)
            *ChildField(modulations[i], j) = &modulations[InputIndex(i, j)];
}

// An index outside the table gives 0, the kind of "OFF".
int32_t ModulatorsModule::OptionKind(int option)
{
    return option >= 0 && option < kOptions ? kOptionTable[option].kind : 0;
}

int ModulatorsModule::KindOption(int32_t kind)
{
    for (int i = 0; i < kOptions; ++i)
        if (kOptionTable[i].kind == kind)
            return i;
    // A kind without a reel position is shown as "OFF": 10, for instance, can be loaded by name
    // but not chosen here.
    return 0;
}

// An unknown name gives kind 0. The cable kind's name is skipped and so gives 0 as well, while
// "Saw" and "Sawtooth" both give 29.
Modulator ModulatorsModule::ModulatorKindFromName(const std::string& name, const double* table)
{
    int32_t kind = 0;
    for (const KindName& k : kKindNames)
        if (name == k.name && k.kind != kCableKind)
            kind = k.kind;
    return kind == 21 ? Modulator::CreateWobble(21, table) : Modulator(kind);
}

const char* ModulatorsModule::SavedName(int32_t kind)
{
    for (const KindName& k : kKindNames)
        if (k.kind == kind)
            return k.name;
    // Reached for kinds without a name, such as 255.
    return "Off";
}

// Resets the whole row: levels, times and inputs start afresh, even when the option chosen is the
// one already shown.
void ModulatorsModule::ChooseOption(int row, int option)
{
    if (row < 0 || row >= kRows)
        return;
    const int32_t kind = OptionKind(option);
    modulations[row] = kind == 21 ? Modulator::CreateWobble(21, noiseTable) : Modulator(kind);
    for (int j = 0; j < kInputs; ++j)
        modulations[InputIndex(row, j)] = Modulator(kEmpty);
    RelinkOutputs();
}

// ---------------------------------------------------------------------------
// Kind selector

void ModulatorsModule::Selector::DrawBackground(Texture& texture, const Canvas2::Style&)
{
    texture.Clear();
    texture.FillBox(Texture::Rect{0.0f, 0.0f, 1.0f, 1.0f}, 0.0f, 0.0f, module != nullptr ? module->panelGrey : 0.4f);
}

void ModulatorsModule::Selector::DrawItem(int i, float y, Texture& texture, const Canvas2::Style&)
{
    // ItemRect reports through this flag whether the item stands in the middle, where its text is
    // drawn brighter.
    bool middle = false;
    const Texture::Rect r = ItemRect(i, y, middle);
    texture.DrawText(GetItemName(i), r, middle ? 0.9f : 0.65f, 1, 1);
}

std::string ModulatorsModule::Selector::GetItemName(int i)
{
    return i >= 0 && i < kOptions ? kOptionTable[i].text : "?";
}

void ModulatorsModule::Selector::DoAction(int option)
{
    if (module != nullptr)
        module->ChooseOption(row, option);
}

int ModulatorsModule::Selector::SelectedIndex()
{
    return module != nullptr ? KindOption(module->modulations[row].kind) : 0;
}

// ---------------------------------------------------------------------------
// State

bool ModulatorsModule::SaveState(ByteBuffer& writer, FileTree*)
{
    // Each row is written, also one that is off, because LoadState assigns the blocks to rows by
    // their order.
    for (int i = 0; i < kRows; ++i)
        SaveModulators(writer, i);
    return true;
}

// Writes input j either as a cable block or as a plain number. The level of an input with a cable
// is not saved.
void ModulatorsModule::SaveCables(ByteBuffer& writer, int row, int j, float level)
{
    const std::string key = "y" + std::to_string(j) + " : ";
    const std::pair<int, int> source = api.FindParameter(modulations[InputIndex(row, j)]);
    if (source.first >= 0 && source.second >= 0)
    {
        writer.WriteKeyText(key.c_str(), "Cable", true);
        writer.WriteString("{\n");
        writer.WriteKeyInt("host : ", source.first, true);
        writer.WriteKeyInt("parameter : ", source.second, true);
        writer.WriteString("}\n");
        return;
    }
    writer.WriteKeyFloat(key.c_str(), level, true);
}

void ModulatorsModule::SaveModulators(ByteBuffer& writer, int row)
{
    const Modulator& m = modulations[row];
    writer.WriteKeyText(("m" + std::to_string(row) + " : ").c_str(), "Modulator", true);
    writer.WriteString("{\n");
    writer.WriteKeyText("kind : ", SavedName(m.kind), true);
    // Saved keys are numbered differently from the fields: "y0" to "y3" hold x1 to x4, while "x1"
    // to "x3" hold the times t1 to t3.
    SaveCables(writer, row, 0, m.x1);
    if (m.kind == 20)
    {
        writer.WriteKeyFloat("x1 : ", m.t1, true);
        SaveCables(writer, row, 1, m.x2);
        writer.WriteKeyFloat("x2 : ", m.t2, true);
        SaveCables(writer, row, 2, m.x3);
        writer.WriteKeyFloat("x3 : ", m.t3, true);
        SaveCables(writer, row, 3, m.x4);
    }
    else if ((m.kind >= 1 && m.kind <= 3) || m.kind == 21 || m.kind == 22 || (m.kind >= 28 && m.kind <= 31))
    {
        // These kinds save three inputs and no times. A kind outside both branches, such as 0 or
        // 10, saves only "y0".
        SaveCables(writer, row, 1, m.x2);
        SaveCables(writer, row, 2, m.x3);
    }
    writer.WriteString("}\n");
}

bool ModulatorsModule::LoadState(const LoadData& data)
{
    if (data.state == nullptr)
        return false;
    int k = 0;
    for (int c = 0; c < data.state->childCount; ++c)
    {
        const StateTextNode* child = data.state->Child(c);
        if (child == nullptr || child->value != "Modulator")
            continue;
        if (k < kRows)
            LoadModulators(*child, k);
        // Counted even when LoadModulators turns the block down, so a bad block leaves its own row
        // alone and does not shift the ones after it.
        ++k;
    }
    return true;
}

void ModulatorsModule::LoadModulators(const StateTextNode& block, int row)
{
    const StateTextNode* kind = block.FindChild("kind");
    // Without a single kind value the block is dropped before anything has changed, and the row
    // keeps its modulator.
    if (kind == nullptr || kind->childCount != 1)
        return;
    Modulator m = ModulatorKindFromName(kind->Child(0)->GetText(true), noiseTable);
    // Cleared ahead of the loop, so that clearing cannot undo a cable connected in it.
    for (int j = 0; j < kInputs; ++j)
        modulations[InputIndex(row, j)] = Modulator(kEmpty);

    const int host = api.GetHost().host;
    // These tables turn the digit of a key into a field: "y2" sets levels[2], which is m.x3, and
    // "x1" sets times[0], which is m.t1.
    float* levels[kInputs] = {&m.x1, &m.x2, &m.x3, &m.x4};
    float* times[3] = {&m.t1, &m.t2, &m.t3};
    for (int c = 0; c < block.childCount; ++c)
    {
        const StateTextNode& entry = *block.Child(c);
        // Level and time keys have exactly two characters, which also passes over "kind".
        if (entry.name.size() != 2)
            continue;
        const char letter = entry.name[0];
        const int digit = entry.name[1] - '0';
        // An entry that does not have exactly one child counts as 0.
        const float number = entry.childCount == 1 ? ParseFloatOrZero(*entry.Child(0)) : 0.0f;
        if (letter == 'y' && digit >= 0 && digit < kInputs)
        {
            // A cable needs both numbers; with either missing or negative the entry is treated as
            // a plain level.
            const int sourceHost = entry.GetInt("host", -1);
            const int sourceParameter = entry.GetInt("parameter", -1);
            if (entry.value == "Cable" && sourceHost >= 0 && sourceParameter >= 0)
                api.ConnectParameters(sourceHost, sourceParameter, host, InputIndex(row, digit));
            else
                *levels[digit] = number;
        }
        else if (letter == 'x' && digit >= 1 && digit <= 3)
        {
            *times[digit - 1] = number;
        }
    }
    // Installed only now, with its levels and times filled in, and then linked to its inputs
    // again.
    modulations[row] = m;
    RelinkOutputs();
}

// ---------------------------------------------------------------------------
// Host hooks

void ModulatorsModule::ObserveFrame(OndrelFrame* frame)
{
    // Without a frame the last voice and age stay on display.
    if (frame == nullptr)
        return;
    displayVoice = PickDisplayVoice(*frame);
    // The age counts blocks of 128 samples from 1, so a voice in its first block is at 0 ms; at
    // 48000 samples per second an age of 376 gives 1000 ms.
    displayAge = static_cast<float>((displayVoice.age * 128.0 - 128.0) / sampleRate * 1000.0);
}

void ModulatorsModule::Prepare(bool, int32_t rate, int32_t)
{
    // A rate of 0 or less is ignored because ObserveFrame divides by it.
    if (rate > 0)
        sampleRate = rate;
}

bool ModulatorsModule::ParameterChanged(int i)
{
    // True only for a texture that exists and is still empty; a changed value alone does not ask
    // for a redraw.
    return i >= 0 && i < kParameters && parameterTextures[i] != nullptr && parameterTextures[i]->IsEmpty();
}

void ModulatorsModule::DrawParameter(int i, Texture* texture, bool selected)
{
    if (texture == nullptr)
        return;
    texture->Clear();
    texture->DrawButton(selected, GetStyle(), nullptr);
    (void)i;
}

PanelAppearance ModulatorsModule::GetPanelStyle()
{
    PanelAppearance appearance;
    appearance.width = 3.0f;
    return appearance;
}
