/*
 * Re-makes incoming notes at the pitches of a wheel of steps, or hands the whole block to the
 * embedded microtonal module once that is loaded. The audio pass wraps step records, count and
 * centre in a Wheel, which the templates of RemadeVoices.h ask whether a voice lives on, on which
 * note and at what pitch. The output frame and the id map persist between blocks and have to
 * change together, since an output voice without a map entry is ended. The setters and LoadState
 * write the edit records first and redraw the step textures last, because the labels depend on
 * count and centre.
 */
#include "modules/midi/RetuningModule.h"

#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "framework/PortType.h"
#include "modules/midi/RemadeVoices.h"

#include <cmath>

namespace
{
// Keys far outside MIDI keep the arithmetic in range; they sound nowhere.
double Bounded(double x)
{
    // fmax and fmin return the other argument when one is NaN, so a NaN comes out as -1000 and the
    // integer casts that follow stay defined.
    return std::fmin(std::fmax(x, -1000.0), 1000.0);
}

int64_t PositiveModulo(int64_t a, int64_t n)
{
    // The remainder takes the sign of a, so keys below the centre need n added: -1 with n = 12
    // gives 11 and not an index before the first step. n must be positive.
    const int64_t m = a % n;
    return m < 0 ? m + n : m;
}

// The retuned pitch of key k.
double KeyPitch(int64_t k, const ParameterRecord* steps, int n, int centre)
{
    const int64_t d = k - centre;
    const int64_t m = PositiveModulo(d, n);
    // d - m divides exactly, so e is d / n rounded down, negative below the centre. With n = 7 and
    // centre 40, key 48 has d = 8, m = 1 and e = 1; at value 0.5 it lands on 40 + 12 + 12 / 7,
    // about 53.71.
    const int64_t e = (d - m) / n;
    const double v = steps[m].Value();
    const double size = RetuningModule::kSpan / n;
    return centre + static_cast<double>(e) * RetuningModule::kSpan + size * static_cast<double>(m) +
           (v - 0.5) * 2.0 * size;
}

int32_t RoundedNote(double pitch)
{
    // Halves go up on both sides of zero: 39.5 gives 40 and -0.5 gives 0.
    return static_cast<int32_t>(std::floor(Bounded(pitch) + 0.5));
}

// Every voice re-made at its retuned pitch, while its step is on.
struct Wheel
{
    const ParameterRecord* steps;
    int n;
    int centre;

    bool Keeps(const FrameVoice& v) const
    {
        // Tests the current pitch, so a held note bent onto a step that is off ends there. NoteOf
        // starts from the struck note instead, so a bend alone never causes a restart.
        return RetuningModule::IsActive(steps[RetuningModule::StepOf(v.pitch.Newest(), n, centre)]);
    }
    int32_t NoteOf(const FrameVoice& v) const { return RoundedNote(RetuningModule::Retune(v.note, steps, n, centre)); }
    float PitchOf(const FrameVoice& v) const { return RetuningModule::Retune(v.pitch.Newest(), steps, n, centre); }
};
} // namespace

RetuningModule::RetuningModule(ModuleAPI& moduleApi, const LoadData& data)
    : OndrelModule(moduleApi, kModuleKindMidi), microtonal(moduleApi)
{
    importButton = api.CreateButton(kImportCaption);
    rootTexture = api.CreateTexture(1);
    stepCountTexture = api.CreateTexture(1);
    // The steps must be on and centred before the state is read, because LoadState leaves them
    // alone when the state has no children.
    for (int i = 0; i < kSteps; ++i)
        ResetStep(i, true);
    RedrawSteps();
    if (data.state != nullptr)
        LoadState(data);
}

// The textures belong to the API.
RetuningModule::~RetuningModule() = default;

PanelAppearance RetuningModule::GetPanelStyle()
{
    PanelAppearance appearance;
    appearance.width = 3.0f;
    return appearance;
}

float RetuningModule::Retune(double x, const ParameterRecord* steps, int n, int centre)
{
    const double bounded = Bounded(x);
    const double c = std::trunc(bounded);
    // r is the weight of key c: 60.25 gives c = 60 and r = 0.75, so three parts of key 60 and one
    // part of key 61.
    const double r = c - bounded + 1.0;
    const int64_t key = static_cast<int64_t>(c);
    return static_cast<float>(r * KeyPitch(key, steps, n, centre) + (1.0 - r) * KeyPitch(key + 1, steps, n, centre));
}

int RetuningModule::StepOf(double pitch, int n, int centre)
{
    return static_cast<int>(PositiveModulo(RoundedNote(pitch - centre), n));
}

void RetuningModule::ResetStep(int i, bool active)
{
    if (i < 0 || i >= kSteps)
        return;
    modulations[i] = ParameterRecord(0);
    modulations[i].SetValue(0.5);
    modulations[i].t1 = active ? 1.0f : 0.0f;
    api.SetPortType(0, i, kPortValue);
}

void RetuningModule::SetStepCount(int n)
{
    // Stored before the redraw, since StepLabel reads the count. Slots beyond n are reset too, and
    // the tuning made for the old count is given up.
    stepCount.store(n);
    for (int i = 0; i < kSteps; ++i)
        ResetStep(i, true);
    RedrawSteps();
}

void RetuningModule::SetKeyCentre(int k)
{
    keyCentre.store(k);
    // With 12 steps the labels are note names counted from the centre, so they would go stale
    // without this.
    RedrawSteps();
}

void RetuningModule::RedrawSteps()
{
    for (int i = 0; i < kSteps; ++i)
        DrawParameter(i, parameterTextures[i], false);
}

std::string RetuningModule::LoadResource(const std::string& path)
{
    return microtonal.LoadResource(path);
}

bool RetuningModule::SaveState(ByteBuffer& writer, FileTree* files)
{
    if (IsFileMode())
        return microtonal.SaveState(writer, files);
    const int n = StepCount();
    writer.WriteKeyInt("notesInScale : ", n, true);
    writer.WriteKeyInt("keyCenter : ", KeyCentre(), true);
    // A step that is off is saved by leaving out its entry, so its value is not kept.
    for (int i = 0; i < n; ++i)
        if (IsStepActive(i))
            SaveParameterCable(writer, ("pc" + std::to_string(i)).c_str(), i);
    return true;
}

bool RetuningModule::LoadState(const LoadData& data)
{
    if (data.state == nullptr)
        return true;
    const StateTextNode& state = *data.state;
    if (state.FindChild("file") != nullptr || state.FindChild("cents 1") != nullptr)
        return microtonal.LoadState(data);
    if (state.childCount == 0)
        return true;

    // Every step off first, so a step that was saved off stays off whatever
    // the count before the load; only the saved steps come back on.
    for (int i = 0; i < kSteps; ++i)
        ResetStep(i, false);
    int n = state.GetInt("notesInScale", 12);
    // 0 steps would divide by zero and more than 20 would read past the steps.
    if (n < kFewestSteps || n >= kFewestSteps + kStepOptions)
        n = 12;
    stepCount.store(n);
    // A centre the root selector cannot show keeps the start's.
    int k = state.GetInt("keyCenter", kStartKeyCentre);
    if (k < kLowestRoot || k >= kLowestRoot + kRootOptions)
        k = kStartKeyCentre;
    keyCentre.store(k);
    for (int i = 0; i < n; ++i)
    {
        const StateTextNode* entry = state.FindChild("pc" + std::to_string(i));
        // A missing entry, or one that fails to load, leaves the step off.
        if (entry != nullptr && LoadParameterState(*this, entry, i, ParameterRecord(0)))
            modulations[i].t1 = 1.0f;
    }
    RedrawSteps();
    return true;
}

bool RetuningModule::RendersInput(int32_t inputId) const
{
    for (int k = 0; k < sources.size(); ++k)
        if (sources.OutputIdAt(k) == inputId)
            return true;
    return false;
}

OndrelFrame* RetuningModule::ProcessNoteFrame(OndrelFrame* frame)
{
    if (IsFileMode())
        return microtonal.ProcessNoteFrame(frame);
    if (frame == nullptr)
        return &output;
    const OndrelFrame& in = *frame;
    // One snapshot for the block: following, restarting and starting agree on the count and centre
    // even when the panel changes them meanwhile.
    const Wheel wheel{renderModulations, StepCount(), KeyCentre()};
    output.CopyContext(in);
    output.durationInMs = in.durationInMs;
    int32_t restarts[kMaxFrameVoices];
    // Runs first because ended voices free places for the restarts, which in turn go before new
    // notes. Each output voice yields at most one restart, so the array is large enough.
    const int restartCount = FollowRemadeVoices(in, output, sources, wheel, restarts);
    RestartRemadeVoices(in, output, sources, wheel, restarts, restartCount);
    // New notes, and notes that found no room or an inactive step, while young.
    for (int i = 0, count = in.notes.LiveCount(); i < count; ++i)
    {
        const FrameVoice& from = in.notes.voices[i];
        // The age limit keeps a long-held note silent when its step is switched on later; restarts
        // have no such limit.
        if (from.age <= 9 && !RendersInput(from.id) && wheel.Keeps(from))
            StartRemadeVoice(from, from.velocity, output, sources, wheel, in.durationInMs);
    }

    for (std::atomic<uint8_t>& flag : soundingFlags)
        flag.store(0, std::memory_order_relaxed);
    // Lights the steps of the struck input notes, whether or not the step is on. The widening to
    // 64 bits keeps the subtraction from overflowing.
    for (int i = 0, count = in.notes.LiveCount(); i < count; ++i)
        soundingFlags[PositiveModulo(static_cast<int64_t>(in.notes.voices[i].note) - wheel.centre, wheel.n)].store(
            1, std::memory_order_relaxed);
    return &output;
}
