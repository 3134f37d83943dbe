/*
 * Turns each audio block and its note frame into sound by keeping one slot per note id and summing
 * the rendered slots into the stereo block. ProcessAudioFrame drives it: it converts the frame,
 * runs the renderer bank on a copy of the input, erases faded slots, releases ended notes, starts
 * new ones and calls RenderSlot for each slot. The slots, frame and previousFrame carry the state
 * from block to block; a note has ended when its id is in previousFrame but no longer in frame.
 * Prepare has to supply the sample rate first, or RenderSlot adds nothing.
 */
#include "instruments/BaseMOD.h"

#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "framework/PortType.h"
#include "instruments/RendererBank.h"
#include "modules/midi/ChromaticConvertFrame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// ln 100: a release reaches 1 % of its level in RELEASE x rate samples.
constexpr double kReleaseLog = 4.605170185988091;
constexpr double kSemitone = 1.05946309436;
constexpr float kOutputGain = 0.2f;
constexpr double kEraseLevel = 0.001;
} // namespace

BaseMOD::GeneratorVoice::~GeneratorVoice() = default;

double BaseMOD::GeneratorVoice::UpdateParameters(const FrameVoice&, double, int, int, float, float, float, float)
{
    return 0.0;
}

void BaseMOD::GeneratorVoice::RenderSample(float out[2], double, double)
{
    out[0] = 0.0f;
    out[1] = 0.0f;
}

void BaseMOD::GeneratorVoice::Reserved1()
{
}

void BaseMOD::GeneratorVoice::Reserved2()
{
}

// The default leaves the block as the RenderSample loop filled it, so such a voice follows neither
// the amplitude nor the cutoff envelope.
int BaseMOD::GeneratorVoice::Render(const FrameVoice*, SignalBlock::StereoArea&, const float*, const float*, int)
{
    return 0;
}

// The bank is made even when it is not used, because Bank() dereferences it without a check. It
// receives *this before the private members declared after it exist, so its constructor must not
// read them.
BaseMOD::BaseMOD(ModuleAPI& moduleApi, bool renderers, bool)
    : OndrelModule(moduleApi, kModuleKindInstrument), rendererBank(std::make_unique<RendererBank>(*this)),
      useRenderers(renderers)
{
    // Reserved here so that inserting a slot on the audio thread does not grow the table until 64
    // are in use.
    slots.reserve(kReservedSlots);
    modulations[kPower].SetValue(1.0);
    modulations[kStrike] = ParameterRecord(1);
    modulations[kPressure] = ParameterRecord(2);
    modulations[kBrightness] = ParameterRecord(3);
    modulations[kGlide].SetValue(0.5);
    modulations[kMorph].SetValue(0.0);
    modulations[kAmp].SetValue(1.0);
    modulations[kRelease].SetValue(0.06);
    for (int i = 0; i <= kRelease; ++i)
        api.SetPortType(0, i, kPortSetting);
}

// Slots, voices and the bank go with the module.
BaseMOD::~BaseMOD() = default;

int BaseMOD::Reserved()
{
    return 0;
}

void BaseMOD::BuildPanel(const std::string& displayName)
{
    OndrelModule::BuildPanel(displayName);
}

bool BaseMOD::SaveState(ByteBuffer&, FileTree*)
{
    return false;
}

bool BaseMOD::LoadState(const LoadData&)
{
    return false;
}

void BaseMOD::Prepare(bool, int32_t rate, int32_t)
{
    sampleRate = rate;
    if (useRenderers)
        rendererBank->sampleRate = rate;
}

OndrelFrame* BaseMOD::ProcessNoteFrame(OndrelFrame* input)
{
    return input;
}

const BaseMOD::VoiceSlot* BaseMOD::FindSlot(int32_t id) const
{
    for (const VoiceSlot& s : slots)
        if (s.id == id)
            return &s;
    return nullptr;
}

// The pointer holds only until slots is next inserted into or erased from.
BaseMOD::VoiceSlot* BaseMOD::MutableSlot(int32_t id)
{
    for (VoiceSlot& s : slots)
        if (s.id == id)
            return &s;
    return nullptr;
}

// Keeps the ascending id order. It does not look for a duplicate id; StartNewNotes checks that
// first.
void BaseMOD::InsertSlot(VoiceSlot&& slot)
{
    const auto at =
        std::lower_bound(slots.begin(), slots.end(), slot.id, [](const VoiceSlot& s, int32_t id) { return s.id < id; });
    slots.insert(at, std::move(slot));
}

// Marks the slots whose id was in the last block's frame and is missing now. They stay in the
// table and decay; a note without a slot is skipped.
void BaseMOD::ReleaseEndedNotes()
{
    const int count = previousFrame.notes.LiveCount();
    for (int i = 0; i < count; ++i)
    {
        const int32_t id = previousFrame.notes.voices[i].id;
        if (frame.notes.FindVoice(id) != nullptr)
            continue;
        if (VoiceSlot* slot = MutableSlot(id))
            slot->released = 1;
    }
}

// An id that still has a slot, even a decaying one, gets no second voice. A note for which
// CreateVoice returned null has no slot, so it is asked for again in the next block.
void BaseMOD::StartNewNotes()
{
    const int count = frame.notes.LiveCount();
    for (int i = 0; i < count; ++i)
    {
        const FrameVoice& v = frame.notes.voices[i];
        if (FindSlot(v.id) != nullptr)
            continue;
        VoiceSlot slot;
        slot.id = v.id;
        slot.note = v.note;
        // Starting at the note's own pitch keeps the first block from gliding in from somewhere
        // else.
        slot.pitch = v.pitch.Newest();
        slot.velocity = v.velocity;
        slot.staccato = v.flag;
        slot.generator = CreateVoice(v);
        // An instrument that makes no voice for the note gets no slot.
        if (slot.generator != nullptr)
            InsertSlot(std::move(slot));
    }
}

// Each knob shows the loudest held voice, and falls to 0 when none is held. The three levels are
// independent numbers for display, so relaxed stores are enough.
void BaseMOD::UpdateKnobLevels()
{
    float strike = 0.0f, pressure = 0.0f, brightness = 0.0f;
    for (const VoiceSlot& s : slots)
    {
        if (s.released)
            continue;
        strike = std::max(strike, s.strikeShown);
        pressure = std::max(pressure, s.pressureShown);
        brightness = std::max(brightness, s.brightnessShown);
    }
    knobLevels[kStrike].store(strike, std::memory_order_relaxed);
    knobLevels[kPressure].store(pressure, std::memory_order_relaxed);
    knobLevels[kBrightness].store(brightness, std::memory_order_relaxed);
}

OndrelFrame* BaseMOD::ProcessAudioFrame(SignalBlock& audio, OndrelFrame* input)
{
    if (input == nullptr)
        return nullptr;
    const ParameterRecord* records = renderModulations;
    const float x = records[kStrike].x1;
    // The bank's time grows with the square of the first STRIKE level: 1 ms at 0, 501 ms at 0.5,
    // 2001 ms at 1.
    rendererTimeMs = static_cast<double>(2000.0f * x * x + 1.0f);

    SignalBlock::StereoArea* out = audio.AsStereo();
    // The input is kept aside because out is cleared below to collect the voices, while the bank
    // still needs the input and its result is mixed in at the end.
    SignalBlock::StereoArea saved;
    saved.count = out->count;
    std::memcpy(saved.left, out->left, sizeof saved.left);
    std::memcpy(saved.right, out->right, sizeof saved.right);

    const double on = records[kPower].Value();
    ChromaticConvertFrame(*input, frame, bendRange, idMap, false);
    // The converter carries the voices and the block context but not the
    // tone settings: the harmonic gains the bank applies come from the input.
    frame.settings = input->settings;
    // Has to run before the slots are rendered, since they fetch this block's band peaks through
    // FindById.
    if (useRenderers)
        rendererBank->Process(saved, frame);
    songPosition = static_cast<float>(api.GetPosition().songPosition);

    // Judges the envelopes left by the previous block, before new releases are marked, so a note
    // that ends now still gets at least one decaying block.
    slots.erase(std::remove_if(slots.begin(), slots.end(),
                               [](const VoiceSlot& s) { return s.released && s.envelope < kEraseLevel; }),
                slots.end());

    if (on < 0.5)
    {
        // With power off the slots are only marked; none is rendered, and out keeps the input.
        for (VoiceSlot& s : slots)
            s.released = 1;
    }
    else
    {
        ReleaseEndedNotes();
        StartNewNotes();

        const int n = std::clamp<int>(out->count, 0, SignalBlock::kMaxFrames);
        std::fill(out->left, out->left + SignalBlock::kMaxFrames, 0.0f);
        std::fill(out->right, out->right + SignalBlock::kMaxFrames, 0.0f);
        for (VoiceSlot& slot : slots)
        {
            const FrameVoice* v = frame.notes.FindVoice(slot.id);
            SignalBlock::StereoArea tmp;
            tmp.count = out->count;
            std::fill(tmp.left, tmp.left + SignalBlock::kMaxFrames, 0.0f);
            std::fill(tmp.right, tmp.right + SignalBlock::kMaxFrames, 0.0f);
            FrameVoice copy;
            const FrameVoice* c = nullptr;
            if (v != nullptr)
            {
                // The first pass moves the voice and the slot's envelopes on. Its sound is lost
                // because RenderSlot assigns its samples, so the second pass writes over them.
                if (renderTwiceAtStart && v->age == 1)
                {
                    copy = *v;
                    RenderSlot(slot, &copy, tmp);
                }
                // The band peaks go into a copy, so the frame handed on keeps its own partials.
                copy = *v;
                if (useRenderers)
                    if (const EQVoiceRenderer* r = rendererBank->FindById(slot.id))
                        std::copy(r->voice.partials, r->voice.partials + kFramePartialCount, copy.partials);
                c = &copy;
            }
            RenderSlot(slot, c, tmp);
            // A voice that changed the frame count in its Render is left out of the mix.
            if (tmp.count == out->count)
                for (int j = 0; j < n; ++j)
                {
                    out->left[j] += tmp.left[j];
                    out->right[j] += tmp.right[j];
                }
        }
    }

    // Also runs with power off, where all slots are released and the knobs drop to 0.
    UpdateKnobLevels();

    if (on >= 0.5 && useRenderers)
    {
        const int n = std::clamp<int>(out->count, 0, SignalBlock::kMaxFrames);
        for (int j = 0; j < n; ++j)
        {
            out->left[j] += saved.left[j];
            out->right[j] += saved.left[j];
        }
    }
    // Copied with power off too, so that the next block compares with this one. The returned
    // pointer is to a member that the next call overwrites.
    previousFrame = frame;
    return &frame;
}

void BaseMOD::RenderSlot(VoiceSlot& slot, const FrameVoice* c, SignalBlock::StereoArea& block)
{
    const int n = std::clamp<int>(block.count, 0, SignalBlock::kMaxFrames);
    // Before Prepare there is no rate to tune to: the block stays silent.
    if (n == 0 || !(sampleRate > 0.0))
        return;
    const float sr = static_cast<float>(sampleRate);
    const float t = songPosition;
    const ParameterRecord* records = renderModulations;
    // Age counts blocks from 1, so this is the number of samples since the note began: 0 in its
    // first block.
    const int32_t offset = c != nullptr ? (c->age - 1) * n : 0;
    auto voiceValue = [&](int i) { return records[i].VoiceValue(c, offset, sr, t); };

    const double rel = records[kRelease].ValueAt(t);
    // The factor multiplies the envelope once per sample. The + 1 keeps the division finite at
    // RELEASE 0, where a single sample falls to 1 %.
    const double releaseFactor = std::exp(-kReleaseLog / (rel * sr + 1.0));

    if (c != nullptr)
    {
        slot.generator->UpdateParameters(*c, 0.0, 0, 0, voiceValue(kStrike), voiceValue(kPressure),
                                         voiceValue(kBrightness), voiceValue(kGlide));
        // Sized so that the ramp reaches the new value exactly at the end of the block.
        slot.amountStep = (voiceValue(kAmp) - slot.amount) / static_cast<float>(n);
        slot.glideStep = (voiceValue(kGlide) - slot.glide) / static_cast<float>(n);
    }
    else
    {
        slot.amountStep = 0.0f;
        slot.glideStep = 0.0f;
    }

    // e is the frequency at the old pitch and g at the new one. The pitch must be updated between
    // the two, or there would be no glide.
    const float e = static_cast<float>(NoteToFrequency(slot.pitch) / sr);
    if (c != nullptr)
        slot.pitch = c->pitch.Newest();
    const float g = static_cast<float>(NoteToFrequency(slot.pitch) / sr);

    float amp[SignalBlock::kMaxFrames];
    float cut[SignalBlock::kMaxFrames];
    if (c != nullptr)
    {
        slot.strikeShown = voiceValue(kStrike);
        slot.pressureShown = voiceValue(kPressure);
        const double x = voiceValue(kPressure);
        // A new note starts at its full PRESSURE level. Later blocks ramp from where the last one
        // stopped: from 0.2 to 0.6 in 4 samples gives 0.2, 0.3, 0.4, 0.5, and 0.6 is stored for
        // the next block.
        const double start = c->age == 1 ? x : slot.envelope;
        for (int i = 0; i < n; ++i)
            amp[i] = static_cast<float>(start + i * (x - start) / n);
        slot.envelope = start + n * (x - start) / n;
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            slot.envelope *= releaseFactor;
            amp[i] = static_cast<float>(slot.envelope);
        }
    }

    const double p = slot.pitch;
    if (c != nullptr)
    {
        const double y = voiceValue(kBrightness);
        if (c->age == 1)
            slot.brightness = y;
        const double start = slot.brightness;
        for (int i = 0; i < n; ++i)
        {
            // Brightness moves the cutoff from the note itself (0) up to note 128 (1): note 60 at
            // 0.5 gives note 94.
            const double b = start + i * (y - start) / n;
            cut[i] = static_cast<float>(NoteToFrequency(p + (128.0 - p) * b) / sr);
        }
        slot.brightness = start + n * (y - start) / n;
    }
    else
    {
        // Falls in a straight line, from 0.5 to 0 in one release time and from 1 in two.
        const double step = 0.5 / (rel * sr + 1.0);
        for (int i = 0; i < n; ++i)
        {
            slot.brightness = std::max(0.0, slot.brightness - step);
            cut[i] = static_cast<float>(NoteToFrequency(p + (128.0 - p) * slot.brightness) / sr);
        }
    }
    slot.brightnessShown = static_cast<float>(slot.brightness);

    // The n-th root of the frequency ratio, so the glide covers equal musical steps per sample and
    // arrives at g after n of them.
    const double j = std::exp(std::log(static_cast<double>(g) / e) / n);
    double k = e;
    for (int i = 0; i < n; ++i)
    {
        const double m = 2.0 * static_cast<double>(slot.amount * 0.25f) * 0.27;
        // GLIDE bends by up to a semitone: 0.5 leaves the pitch alone, 1 raises it by one and 0
        // lowers it by one.
        const double o = std::pow(kSemitone, 2.0 * slot.glide - 1.0);
        float pair[2] = {0.0f, 0.0f};
        slot.generator->RenderSample(pair, static_cast<double>(static_cast<float>(k)) * o, m);
        if (!slot.released)
        {
            slot.amount += slot.amountStep;
            slot.glide += slot.glideStep;
        }
        block.left[i] = kOutputGain * pair[0];
        block.right[i] = kOutputGain * pair[1];
        k *= j;
    }
    // Comes last because the voice may replace the samples. amp and cut are applied nowhere else,
    // so fading a released note is up to the voice.
    slot.generator->Render(c, block, amp, cut, n);
}
