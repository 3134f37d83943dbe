/*
 * Converts an audio block between channel layouts, fills it, mixes it down and scales or fades it.
 * A conversion asks PrepareSpare for a zeroed area in the slab not in use, fills it from the area
 * still installed, then calls Install to switch over; reading kind or data after Install already
 * shows the new area. Setting and copying samples build on the same steps. frames sets the length
 * of new areas, while gain and fades go by the counts stored in the area.
 */
#include "core/SignalBlock.h"

#include "core/CanvasColor.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace
{
constexpr int N = SignalBlock::kMaxFrames;

// A stored count used as a loop bound: never outside 0..256.
int Valid(int32_t count)
{
    // Counts are public fields that any holder of the block can write; clamping keeps the loops
    // inside the arrays: -5 gives 0, 300 gives 256.
    return count < 0 ? 0 : (count > N ? N : count);
}

// A slab must hold any of the kinds. The stereo buses need the most: 4 + 4 * (4 + 2 * 256 * 4) =
// 8212 bytes. A new area type has to join this list and AreaBytes.
constexpr size_t kSlabBytes =
    std::max({sizeof(SignalBlock::MonoArea), sizeof(SignalBlock::StereoArea), sizeof(SignalBlock::EightChannelArea),
              sizeof(SignalBlock::StereoBusArea), sizeof(SignalBlock::ControlArea), sizeof(SignalBlock::SplitArea)});

size_t AreaBytes(int32_t kind)
{
    switch (kind)
    {
        case SignalBlock::kMono: return sizeof(SignalBlock::MonoArea);
        case SignalBlock::kStereo: return sizeof(SignalBlock::StereoArea);
        case SignalBlock::kEightChannels: return sizeof(SignalBlock::EightChannelArea);
        case SignalBlock::kStereoBuses: return sizeof(SignalBlock::StereoBusArea);
        case SignalBlock::kControl: return sizeof(SignalBlock::ControlArea);
        case SignalBlock::kSplit: return sizeof(SignalBlock::SplitArea);
        default: return 0;
    }
}
} // namespace

// The 16-byte alignment carries over to the area placed at the start of bytes, as the aligned low
// and high arrays of EightChannelArea require.
struct alignas(16) SignalBlock::Slab
{
    unsigned char bytes[kSlabBytes];
};

SignalBlock::~SignalBlock()
{
    delete slabs[0];
    delete slabs[1];
}

// Takes over the slabs themselves, so data stays valid without copying samples. other is left
// empty but usable: its next conversion finds null slabs and Reserve makes new ones.
SignalBlock::SignalBlock(SignalBlock&& other) noexcept
    : kind(other.kind), frames(other.frames), data(other.data), current(other.current)
{
    slabs[0] = other.slabs[0];
    slabs[1] = other.slabs[1];
    other.slabs[0] = other.slabs[1] = nullptr;
    other.data = nullptr;
    other.kind = kNone;
}

SignalBlock& SignalBlock::operator=(SignalBlock&& other) noexcept
{
    if (this != &other)
    {
        std::swap(kind, other.kind);
        std::swap(frames, other.frames);
        std::swap(data, other.data);
        std::swap(current, other.current);
        std::swap(slabs[0], other.slabs[0]);
        std::swap(slabs[1], other.slabs[1]);
        // other now holds this block's former slabs; clearing it drops only the content and keeps
        // the memory for its next use.
        other.Clear();
    }
    return *this;
}

void SignalBlock::Reserve()
{
    for (auto*& s : slabs)
        if (s == nullptr)
            s = new Slab;
}

int32_t SignalBlock::FrameLimit() const
{
    return Valid(frames);
}

void SignalBlock::Clear()
{
    kind = kNone;
    data = nullptr;
}

void* SignalBlock::PrepareSpare(int32_t newKind)
{
    // Allocates only while a slab is missing, so a block used on the audio thread needs an earlier
    // Reserve.
    Reserve();
    // The installed area is left alone, so callers can read it while they fill this one. Only the
    // bytes that the new kind uses are zeroed.
    void* area = slabs[1 - current]->bytes;
    std::memset(area, 0, AreaBytes(newKind));
    const int32_t count = FrameLimit();
    switch (newKind)
    {
        case kMono: static_cast<MonoArea*>(area)->count = count; break;
        case kStereo: static_cast<StereoArea*>(area)->count = count; break;
        case kEightChannels: static_cast<EightChannelArea*>(area)->count = count; break;
        case kStereoBuses:
        {
            auto* buses = static_cast<StereoBusArea*>(area);
            buses->count = count;
            // Each bus carries its own count, which AsMono, ApplyGain and the fades read instead
            // of the outer one.
            for (auto& bus : buses->bus)
                bus.count = count;
            break;
        }
        default: break;
    }
    return area;
}

void SignalBlock::Install(int32_t newKind)
{
    // The former area becomes the spare: pointers into it show the old content only until the next
    // PrepareSpare overwrites it.
    current = 1 - current;
    data = slabs[current]->bytes;
    kind = newKind;
}

void* SignalBlock::MakeCleared(int32_t newKind)
{
    if (newKind < kMono || newKind > kSplit)
    {
        Clear();
        return nullptr;
    }
    PrepareSpare(newKind);
    Install(newKind);
    return data;
}

namespace
{
// The plain sum of every channel of frame i (kinds 2, 3 and 4).
float MixFrame(int32_t kind, const void* data, int i)
{
    // The sum is not scaled: two channels at 0.8 give 1.6.
    switch (kind)
    {
        case SignalBlock::kStereo:
        {
            auto* s = static_cast<const SignalBlock::StereoArea*>(data);
            return s->left[i] + s->right[i];
        }
        case SignalBlock::kEightChannels:
        {
            auto* e = static_cast<const SignalBlock::EightChannelArea*>(data);
            return e->low[i][0] + e->low[i][1] + e->low[i][2] + e->low[i][3] + e->high[i][0] + e->high[i][1] +
                   e->high[i][2] + e->high[i][3];
        }
        case SignalBlock::kStereoBuses:
        {
            auto* b = static_cast<const SignalBlock::StereoBusArea*>(data);
            float sum = 0.0f;
            for (const auto& bus : b->bus)
                sum += bus.left[i] + bus.right[i];
            return sum;
        }
        default: return 0.0f;
    }
}
} // namespace

// An area that is already mono is returned as it stands, with its stored count even if frames has
// changed since. Control, split and empty blocks become silence.
SignalBlock::MonoArea* SignalBlock::AsMono()
{
    if (kind == kMono)
        return Mono();
    auto* mono = static_cast<MonoArea*>(PrepareSpare(kMono));
    if (kind == kStereo || kind == kEightChannels)
    {
        // count is the first member of both area types, so it can be read through data without
        // telling them apart.
        const int oldCount = Valid(*static_cast<const int32_t*>(data));
        for (int i = 0; i < oldCount; ++i)
            mono->samples[i] = MixFrame(kind, data, i);
    }
    else if (kind == kStereoBuses)
    {
        // Buses may differ in length, so each is added over its own count onto the zeroed samples.
        for (const auto& bus : StereoBuses()->bus)
            for (int i = 0, n = Valid(bus.count); i < n; ++i)
                mono->samples[i] += bus.left[i] + bus.right[i];
    }
    Install(kMono);
    return mono;
}

SignalBlock::StereoArea* SignalBlock::AsStereo()
{
    if (kind == kStereo)
        return Stereo();
    auto* stereo = static_cast<StereoArea*>(PrepareSpare(kStereo));
    switch (kind)
    {
        case kMono:
            // Whole arrays are copied and both channels get the same samples; PrepareSpare has
            // already set the count from frames.
            std::memcpy(stereo->left, Mono()->samples, sizeof(stereo->left));
            std::memcpy(stereo->right, Mono()->samples, sizeof(stereo->right));
            break;
        case kEightChannels:
            for (int i = 0; i < N; ++i)
                stereo->left[i] = stereo->right[i] = MixFrame(kind, data, i);
            break;
        case kStereoBuses:
            for (int i = 0, n = FrameLimit(); i < n; ++i)
                stereo->left[i] = stereo->right[i] = MixFrame(kind, data, i);
            break;
        case kSplit:
            std::memcpy(stereo->left, Split()->part[3], sizeof(stereo->left));
            std::memcpy(stereo->right, Split()->part[3], sizeof(stereo->right));
            break;
        default: break;
    }
    Install(kStereo);
    return stereo;
}

// Does not convert: content of any other kind is dropped and the buses start silent, while
// existing buses keep their samples.
SignalBlock::StereoBusArea* SignalBlock::AsStereoBuses()
{
    if (kind == kStereoBuses)
        return StereoBuses();
    return static_cast<StereoBusArea*>(MakeCleared(kStereoBuses));
}

SignalBlock::SplitArea* SignalBlock::AsSplit(double sampleRate)
{
    if (kind == kSplit)
    {
        // An existing split is cleared but keeps its own rate; the argument is used only for a new
        // area.
        std::memset(Split()->part, 0, sizeof(Split()->part));
        return Split();
    }
    auto* split = static_cast<SplitArea*>(MakeCleared(kSplit));
    split->sampleRate = sampleRate;
    return split;
}

void SignalBlock::SetMono(const float* samples)
{
    const int n = FrameLimit();
    if (kind == kMono)
    {
        MonoArea* mono = Mono();
        // The source may lie in this very area, hence memmove. The rest is zeroed so that no older
        // samples remain behind the new count.
        std::memmove(mono->samples, samples, sizeof(float) * n);
        std::fill(mono->samples + n, mono->samples + N, 0.0f);
        mono->count = n;
        return;
    }
    // The spare slab is zeroed before samples is read, so samples must not point into it, for
    // instance through a pointer kept from before the last conversion. It may point into the
    // installed area.
    auto* mono = static_cast<MonoArea*>(PrepareSpare(kMono));
    std::memcpy(mono->samples, samples, sizeof(float) * n);
    Install(kMono);
}

void SignalBlock::SetStereo(const float* left, const float* right)
{
    const int n = FrameLimit();
    if (kind == kStereo)
    {
        StereoArea* stereo = Stereo();
        // Left is written in full before right is read, so right must not point into this area's
        // own left array.
        std::memmove(stereo->left, left, sizeof(float) * n);
        std::fill(stereo->left + n, stereo->left + N, 0.0f);
        std::memmove(stereo->right, right, sizeof(float) * n);
        std::fill(stereo->right + n, stereo->right + N, 0.0f);
        stereo->count = n;
        return;
    }
    auto* stereo = static_cast<StereoArea*>(PrepareSpare(kStereo));
    std::memcpy(stereo->left, left, sizeof(float) * n);
    std::memcpy(stereo->right, right, sizeof(float) * n);
    Install(kStereo);
}

void SignalBlock::MixToMono(float* out) const
{
    // out needs room for this many floats; the length comes from frames, not from the area's
    // count.
    const int n = FrameLimit();
    switch (kind)
    {
        case kMono: std::memcpy(out, Mono()->samples, sizeof(float) * n); break;
        case kStereo:
        case kEightChannels:
        case kStereoBuses:
            for (int i = 0; i < n; ++i)
                out[i] = MixFrame(kind, data, i);
            break;
        default: std::fill(out, out + n, 0.0f); break;
    }
}

void SignalBlock::CopyTo(SignalBlock& destination) const
{
    if (&destination == this)
        return;
    switch (kind)
    {
        // The length copied is the destination's frame limit, not this block's. The source arrays
        // hold 256 values, so reading past their count stays inside them.
        case kStereo: destination.SetStereo(Stereo()->left, Stereo()->right); break;
        case kStereoBuses:
        {
            StereoBusArea* to = destination.AsStereoBuses();
            const StereoBusArea* from = StereoBuses();
            for (int b = 0; b < 4; ++b)
            {
                std::memcpy(to->bus[b].left, from->bus[b].left, sizeof(from->bus[b].left));
                std::memcpy(to->bus[b].right, from->bus[b].right, sizeof(from->bus[b].right));
            }
            break;
        }
        case kSplit:
        {
            SplitArea* to = destination.AsSplit(Split()->sampleRate);
            // Needed when the destination already was a split, since AsSplit then keeps the old
            // rate.
            to->sampleRate = Split()->sampleRate;
            std::memcpy(to->part, Split()->part, sizeof(to->part));
            break;
        }
        default:
        {
            // Mono and eight channels travel as a mono mix, control and empty blocks as silence.
            // The buffer is zeroed because the destination may be longer: from 64 frames to 128,
            // samples 64..127 are silent.
            float mono[N] = {};
            MixToMono(mono);
            destination.SetMono(mono);
            break;
        }
    }
}

namespace
{
void Scale(float* x, int n, float gain)
{
    for (int i = 0; i < n; ++i)
        x[i] *= gain;
}

// x[i] *= g_i where g_0 = first and g_(i+1) = g_i * step, in double.
void Ramp(float* x, int n, double first, double step)
{
    // Double keeps the rounding error of up to 256 repeated multiplications well below float
    // precision.
    double g = first;
    for (int i = 0; i < n; ++i, g *= step)
        x[i] = static_cast<float>(x[i] * g);
}
} // namespace

void SignalBlock::ApplyGain(float gain)
{
    switch (kind)
    {
        case kMono: Scale(Mono()->samples, Valid(Mono()->count), gain); break;
        case kStereo:
            Scale(Stereo()->left, Valid(Stereo()->count), gain);
            Scale(Stereo()->right, Valid(Stereo()->count), gain);
            break;
        case kEightChannels:
        {
            EightChannelArea* e = EightChannels();
            const int n = Valid(e->count);
            // The rows of four lie next to each other, so n frames form one run of 4 * n floats.
            Scale(&e->low[0][0], 4 * n, gain);
            Scale(&e->high[0][0], 4 * n, gain);
            break;
        }
        case kStereoBuses:
            for (auto& bus : StereoBuses()->bus)
            {
                Scale(bus.left, Valid(bus.count), gain);
                Scale(bus.right, Valid(bus.count), gain);
            }
            break;
        default: break;
    }
}

void SignalBlock::FadeIn()
{
    auto fade = [](float* x, int32_t count) {
        const int n = Valid(count);
        // With no samples there is no step ratio to compute. Otherwise a factor of 10000 is spread
        // over n steps, taking the gain from 0.0001 towards 1.
        if (n > 0)
            Ramp(x, n, 0.0001, DecayInXSteps(10000.0, n));
    };
    switch (kind)
    {
        case kMono: fade(Mono()->samples, Mono()->count); break;
        case kStereo:
            fade(Stereo()->left, Stereo()->count);
            fade(Stereo()->right, Stereo()->count);
            break;
        case kStereoBuses:
            for (auto& bus : StereoBuses()->bus)
            {
                fade(bus.left, bus.count);
                fade(bus.right, bus.count);
            }
            break;
        default: break;
    }
}

void SignalBlock::FadeOut()
{
    switch (kind)
    {
        // First gain and ratio are equal, so the gains run 0.96, 0.9216, 0.8847 and so on; by
        // sample 256 about 0.00003 is left.
        case kMono: Ramp(Mono()->samples, Valid(Mono()->count), 0.96, 0.96); break;
        case kStereo:
            Ramp(Stereo()->left, Valid(Stereo()->count), 0.96, 0.96);
            Ramp(Stereo()->right, Valid(Stereo()->count), 0.96, 0.96);
            break;
        case kEightChannels:
        {
            EightChannelArea* e = EightChannels();
            double g = 0.96;
            for (int i = 0, n = Valid(e->count); i < n; ++i, g *= 0.96)
            {
                const float gain = static_cast<float>(g);
                for (int c = 0; c < 4; ++c)
                {
                    e->low[i][c] *= gain;
                    e->high[i][c] *= gain;
                }
            }
            break;
        }
        case kStereoBuses:
            for (auto& bus : StereoBuses()->bus)
            {
                Ramp(bus.left, Valid(bus.count), 0.96, 0.96);
                Ramp(bus.right, Valid(bus.count), 0.96, 0.96);
            }
            break;
        // Control bytes are not samples to be scaled, so they go to zero at once.
        case kControl: std::memset(Control()->bytes, 0, sizeof(Control()->bytes)); break;
        default: break;
    }
}
