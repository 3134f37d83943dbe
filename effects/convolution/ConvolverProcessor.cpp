/*
 * Convolves a stereo signal with a resampled, normalised and shaped impulse response, and can take
 * a new response while audio runs. prepareToPlay and the setters lead to RebuildConvolvers, which
 * does the slow work on private copies without holding the lock, then exchanges the convolvers in
 * one short locked step. processBlock only tries the lock, gathers the result in wet through
 * Convolve and then overwrites the buffer. Both sides share the members under the lock, including
 * the state that lets equal inputs run a single convolver. Block sizes and sample rate must be set
 * before a rebuild, which reads them.
 */
#include "effects/convolution/ConvolverProcessor.h"

#include <algorithm>
#include <cmath>

void FloatBufferSource::prepareToPlay(int, double)
{
    position = 0;
}

void FloatBufferSource::releaseResources()
{
    position = 0;
}

void FloatBufferSource::getNextAudioBlock(const juce::AudioSourceChannelInfo& request)
{
    const int64_t length = source != nullptr ? (int64_t)source->samples.size() : 0;
    // The outer max gives 0 once the buffer is used up. With 485 samples and a first request of
    // 512, 485 are copied and the last 27 are zeroed; the next request is all silence.
    const int copied = (int)std::max<int64_t>(0, std::min<int64_t>(request.numSamples, length - position));
    auto* buffer = request.buffer;
    for (int channel = 0; channel < buffer->getNumChannels(); ++channel)
    {
        float* out = buffer->getWritePointer(channel, request.startSample);
        int first = 0;
        if (channel == 0 && copied > 0)
        {
            std::copy_n(source->samples.data() + position, copied, out);
            first = copied;
        }
        std::fill(out + first, out + request.numSamples, 0.0f);
    }
    position += copied;
}

namespace
{
// A copy of `from`, resampled from rate a to rate b.
FloatBuffer::Ptr Resample(const FloatBuffer::Ptr& from, double a, double b)
{
    // Equal rates return the same buffer, not a new one, so a caller that changes the result in
    // place also changes its input.
    if (std::abs(b - a) < 0.0000001)
        return from;

    const double ratio = a / b;
    const auto oldLength = (double)from->samples.size();
    // The ratio is input samples per output sample. From 44100 to 48000 Hz it is 0.91875, so 485
    // samples become ceil(527.89) = 528.
    const auto newLength = (size_t)std::ceil(oldLength / ratio);
    FloatBuffer::Ptr result = new FloatBuffer(newLength);

    constexpr int kBlock = 8192;
    // The reader holds a reference to the pointer itself, so `from` has to outlive it and must not
    // be reassigned during the loop.
    FloatBufferSource reader(from);
    juce::ResamplingAudioSource resampler(&reader, false, 1);
    resampler.setResamplingRatio(ratio);
    resampler.prepareToPlay(kBlock, b);

    juce::AudioBuffer<float> block(1, kBlock);
    size_t done = 0;
    while (done < newLength)
    {
        const int count = (int)std::min<size_t>(kBlock, newLength - done);
        juce::AudioSourceChannelInfo info(&block, 0, count);
        resampler.getNextAudioBlock(info);
        std::copy_n(block.getReadPointer(0), count, result->samples.data() + done);
        done += (size_t)count;
    }
    resampler.releaseResources();
    return result;
}
} // namespace

ConvolverProcessor::ConvolverProcessor(const juce::AudioBuffer<float>* impulse, int rate)
    : impulseResponse(impulse), impulseRate(rate)
{
}

ConvolverProcessor::~ConvolverProcessor()
{
    // Each convolver joins its own background thread.
    const juce::ScopedLock sl(lock);
    convolvers.clear();
}

const juce::String ConvolverProcessor::getName() const
{
    return "Convolver";
}

double ConvolverProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

// Allocates the new buffers before taking the lock and swaps them in under it, so the lock is
// never held for an allocation here. The old storage ends up in the locals and is freed after the
// lock is released.
void ConvolverProcessor::prepareToPlay(double sampleRate, int maximumBlock)
{
    releaseResources();
    // A caller that skipped setPlayConfigDetails still gets its rate used.
    setRateAndBufferSizeDetails(sampleRate, maximumBlock);

    const int m = std::max(0, maximumBlock);
    std::vector<float> newScratch((size_t)m, 0.0f);
    std::vector<float> newMono((size_t)m, 0.0f);
    juce::AudioBuffer<float> newWet;
    const bool resizeWet = wet.getNumSamples() != m || wet.getNumChannels() != 2;
    if (resizeWet)
        newWet.setSize(2, m);
    {
        const juce::ScopedLock sl(lock);
        // A maximum block of 480 gives head partitions of 512.
        headBlockSize = fftconvolver::NextPowerOf2((uint64_t)m);
        tailBlockSize = 8192;
        if (resizeWet)
            std::swap(wet, newWet);
        scratch.swap(newScratch);
        mono.swap(newMono);
    }
    // Has to come last: the rebuild reads the sample rate and both partition sizes set above.
    RebuildConvolvers();
}

// Drops the work buffers but keeps the convolvers. With an empty scratch Convolve adds nothing, so
// blocks processed before the next prepareToPlay come out silent.
void ConvolverProcessor::releaseResources()
{
    // Declared before the lock so that they are destroyed after it is released; the old memory is
    // therefore freed outside the locked section.
    juce::AudioBuffer<float> oldWet;
    std::vector<float> oldScratch, oldMono;
    const juce::ScopedLock sl(lock);
    if (wet.getNumChannels() != 1 || wet.getNumSamples() != 0)
    {
        oldWet.setSize(1, 0);
        std::swap(wet, oldWet);
    }
    scratch.swap(oldScratch);
    mono.swap(oldMono);
}

// Can run while audio plays: until the exchange at the end, processBlock goes on using the old
// convolvers. Parameters are read under short locks, and a change made during the build takes
// effect through the rebuild its own setter starts.
void ConvolverProcessor::RebuildConvolvers()
{
    std::vector<std::unique_ptr<Convolver>> built;
    int mode = -1; // -1: keep the current mode
    float gain = -1.0f;
    int64_t responseLength = 0;

    // An early return leaves only this lambda, so the exchange below still happens. When nothing
    // was built, it removes the old convolvers.
    [&] {
        const double deviceRate = getSampleRate();
        // Before a usable rate is known the setters also end here; their values are stored and
        // used by the next prepareToPlay.
        if (deviceRate < 5000.0)
            return;

        // Impulse channels for output channels 0 and 1.
        mode = 2;
        FloatBuffer::Ptr copies[2];
        const int channels = impulseResponse != nullptr ? impulseResponse->getNumChannels() : 0;
        const int length = impulseResponse != nullptr ? impulseResponse->getNumSamples() : 0;
        auto copyOf = [&](int channel) -> FloatBuffer::Ptr {
            if (length <= 0 || channels < channel + 1)
                return nullptr;
            FloatBuffer::Ptr copy = new FloatBuffer((size_t)length);
            std::copy_n(impulseResponse->getReadPointer(channel), length, copy->samples.data());
            return copy;
        };
        for (int i = 0; i < 2; ++i)
        {
            copies[i] = copyOf(i);
            if (copies[i] == nullptr)
            {
                // A missing second channel gets its own copy of the first. Sharing one buffer
                // would apply the in-place fades below twice.
                copies[i] = copyOf(0);
                mode = 1;
            }
            if (impulseRate < 1000 || copies[i] == nullptr)
            {
                mode = 0;
                return;
            }
        }

        double target;
        {
            const juce::ScopedLock sl(lock);
            // Stretching is done by resampling to a false rate: stretch 2 on a 48000 Hz device
            // resamples to 96000 Hz, and those samples played at 48000 Hz last twice as long.
            target = stretch * deviceRate;
        }
        double attack, attackPower, decayPower, delay;
        {
            const juce::ScopedLock sl(lock);
            attack = attackLength;
            attackPower = attackShape;
            decayPower = decayShape;
            delay = predelay;
        }

        for (auto& copy : copies)
            if (impulseRate > 0.00001)
                copy = Resample(copy, impulseRate, target);

        // Both copies need one length, because responseLength is later taken from the first copy
        // alone.
        size_t longest = 0;
        for (auto& copy : copies)
            longest = std::max(longest, copy->samples.size());
        for (auto& copy : copies)
        {
            copy->samples.resize(longest, 0.0f);
        }

        // One factor serves both channels, set by the louder one, which keeps their balance.
        // Energy 4 gives 0.5; energy 0.25 would give 2 but stays at 1, and so does a silent
        // response, whose quotient is infinite. It is measured before the fades, so they do not
        // alter the gain.
        double g = 1.0;
        for (auto& copy : copies)
        {
            double energy = 0.0;
            for (float s : copy->samples)
                energy += (double)s * (double)s;
            g = std::min(g, 1.0 / std::sqrt(energy));
        }

        for (auto& copy : copies)
        {
            auto& s = copy->samples;
            const auto size = s.size();
            // With 1000 samples and attack 0.25, n is 250: samples 0 to 249 rise, sample 250 keeps
            // its level, and 251 to 999 decay.
            const auto n = (size_t)std::floor((double)size * attack);
            const bool fadeIn = n > 0;
            // The length test also protects the unsigned subtraction for c: at attack 1.0, n
            // equals size and size - n - 1 would wrap round.
            const bool fadeOut = n + 1 < size && decayPower != 0.0;
            if (!fadeIn && !fadeOut)
                continue;
            auto& t = s;
            // Shape 1 gives a straight rise. Shape 0 leaves the samples unchanged, since pow(0, 0)
            // is 1 as well.
            if (fadeIn)
                for (size_t i = 0; i < n; ++i)
                    t[i] *= (float)std::pow((double)i / (double)n, attackPower);
            if (fadeOut)
            {
                const auto c = size - n - 1;
                for (size_t j = 0; j < c; ++j)
                {
                    // x starts at 0, where the factor is 1, and stays below 1, so base remains
                    // positive. For decay shape 2 at x = 0.5, base is 0.5 / 3 + 0.25 = 0.417 and
                    // the factor about 0.174.
                    const double x = (double)j / (double)c;
                    const double base = (1.0 - x) / (1.0 + decayPower * decayPower * x) + x * (1.0 - x);
                    t[n + 1 + j] *= (float)std::pow(base, decayPower);
                }
            }
        }

        // 10 ms at 48000 Hz puts 480 zeros in front of the response; a negative delay counts as
        // none.
        const auto d = (size_t)std::max(0.0, std::floor(deviceRate / 1000.0 * delay));
        if (d > 0)
            for (auto& copy : copies)
            {
                FloatBuffer::Ptr delayed = new FloatBuffer(d + copy->samples.size());
                std::copy(copy->samples.begin(), copy->samples.end(), delayed->samples.begin() + (std::ptrdiff_t)d);
                copy = delayed;
            }

        // A higher rate sums more samples for the same stretch of time, which the second factor
        // offsets: at 88200 Hz it is 0.5.
        gain = (float)((float)g * (44100.0 / deviceRate));
        responseLength = (int64_t)copies[0]->samples.size();

        uint64_t head, tail;
        {
            const juce::ScopedLock sl(lock);
            head = headBlockSize;
            tail = tailBlockSize;
        }
        for (auto& copy : copies)
        {
            auto convolver = std::make_unique<Convolver>();
            if (!copy->samples.empty() &&
                !convolver->Init((size_t)head, (size_t)tail, copy->samples.data(), copy->samples.size()))
                return;
            built.push_back(std::move(convolver));
        }
    }();

    {
        // Keep this section short: processBlock outputs silence when it finds the lock taken.
        const juce::ScopedLock sl(lock);
        convolvers.swap(built);
        // Mode and gain still at -1 were not determined by this run, so the previous values stay.
        if (mode >= 0)
            impulseMode = mode;
        if (gain >= 0.0f)
            outputGain = gain;
        // Two fresh convolvers hold the same (silent) past.
        settleLength = responseLength;
        // Starting with a full run allows the second convolver to be skipped from the first block
        // with equal inputs.
        matchingRun = responseLength;
        secondStale = false;
    }
    // The old convolvers (and their threads) go here, outside the lock.
    built.clear();
}

// Updates the flag from one whole block. A single differing sample clears it, and a NaN counts as
// differing. Setting it needs an equal block that is not all zeros; silence alone never sets it,
// but does not clear it either.
void ConvolverProcessor::UpdateChannelsIdentical(const juce::AudioBuffer<float>& buffer, int n)
{
    if (buffer.getNumChannels() < 2 || n <= 0)
        return;
    const float* a = buffer.getReadPointer(0);
    const float* b = buffer.getReadPointer(1);
    if (channelsIdentical)
    {
        for (int k = 0; k < n; ++k)
            if (!(a[k] == b[k]))
            {
                channelsIdentical = false;
                return;
            }
        return;
    }
    bool silent = true;
    for (int k = 0; k < n; ++k)
    {
        if (!(a[k] == b[k]))
            return;
        silent = silent && b[k] == 0.0f;
    }
    channelsIdentical = !silent;
}

// Adds to wet rather than replacing it, so processBlock must clear wet first. The convolver
// carries its past from piece to piece, so the pieces must run in order.
void ConvolverProcessor::Convolve(size_t index, const float* source, int channel, int offset, int n)
{
    const int piece = (int)scratch.size();
    if (piece == 0 || n <= 0 || convolvers[index] == nullptr)
        return;
    float* out = wet.getWritePointer(channel, offset);
    for (int done = 0; done < n;)
    {
        const int count = std::min(piece, n - done);
        convolvers[index]->Process(source + done, scratch.data(), (size_t)count);
        for (int k = 0; k < count; ++k)
            out[done + k] += scratch[(size_t)k] * outputGain;
        done += count;
    }
}

void ConvolverProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const int bufferChannels = buffer.getNumChannels();

    const juce::ScopedTryLock sl(lock);
    if (!sl.isLocked())
    {
        // A rebuild holds the lock: this block is silent rather than late.
        for (int channel = 0; channel < std::min(2, bufferChannels); ++channel)
            buffer.clear(channel, 0, n);
        return;
    }

    // A block longer than the prepared length goes through in pieces of that
    // length (the lock is re-entrant), so nothing is allocated here.
    const int room = wet.getNumSamples();
    // With 512 prepared and 1200 requested, the nested calls handle 512, 512 and 176 samples. Each
    // piece refers to the caller's memory, so results land directly in the buffer.
    if (room > 0 && n > room && bufferChannels > 0)
    {
        for (int done = 0; done < n; done += room)
        {
            juce::AudioBuffer<float> piece(buffer.getArrayOfWritePointers(), bufferChannels, done,
                                           std::min(room, n - done));
            processBlock(piece, midi);
        }
        return;
    }
    if (wet.getNumSamples() < n)
        wet.setSize(2, n, true, false, true);

    const int in = getMainBusNumInputChannels();
    const int out = getMainBusNumOutputChannels();
    if (bufferChannels == 0)
        return;

    const float* left = buffer.getReadPointer(0);
    const float* right = (in == 1 || bufferChannels == 1) ? left : buffer.getReadPointer(1);

    // The result is collected apart from the buffer because left and right point into it and are
    // still read after the first convolver has run.
    wet.clear();

    const bool first = !convolvers.empty() && out > 0 && in > 0;
    const bool second = convolvers.size() > 1 && out > 1 && in > 1 && convolvers[1] != nullptr;

    if (impulseMode == 2)
    {
        // Mono mix in pieces of the prepared length.
        const int piece = (int)mono.size();
        for (int done = 0; piece > 0 && done < n;)
        {
            const int count = std::min(piece, n - done);
            for (int k = 0; k < count; ++k)
                mono[(size_t)k] = (left[done + k] + right[done + k]) * 0.5f;
            if (first)
                Convolve(0, mono.data(), 0, done, count);
            if (second)
                Convolve(1, mono.data(), 1, done, count);
            done += count;
        }
    }
    else if (impulseMode == 1)
    {
        UpdateChannelsIdentical(buffer, n);
        // While the inputs are equal the second convolver is skipped and its
        // output is the first one's. Skipping starts only once the two have
        // been fed equal input for a whole response length (before that the
        // second side still rings with its own past), and when the inputs part
        // again the second convolver first takes over the first one's state,
        // which is what it would hold had it run on the equal input itself.
        const bool skipSecond = channelsIdentical && (secondStale || matchingRun >= settleLength);
        // Covers the return from skipping: the state must be copied before either convolver runs
        // this block, or the second would start one block ahead.
        if (second && !skipSecond && secondStale)
        {
            convolvers[1]->CopyStateFrom(*convolvers[0]);
            secondStale = false;
        }
        if (first)
            Convolve(0, left, 0, 0, n);
        if (channelsIdentical && (skipSecond || !second))
        {
            if (n > 0)
                wet.copyFrom(1, 0, wet, 0, 0, n);
            // Only a block that the first convolver really processed puts the second one behind.
            secondStale = secondStale || (first && n > 0);
        }
        else if (second)
            Convolve(1, right, 1, 0, n);
        else
            secondStale = secondStale || (first && n > 0);

        // Counts equal samples back from the block's end; it must run before the buffer is
        // overwritten below. In a block of 128 whose last difference is at sample 100, the new run
        // is 27.
        int trailing = 0;
        while (trailing < n && left[n - 1 - trailing] == right[n - 1 - trailing])
            ++trailing;
        // A fully equal block extends the run up to the cap. For a 485-sample response and blocks
        // of 128, a run from 0 goes 128, 256, 384, 485, so the fifth block is the first that may
        // skip.
        matchingRun = trailing == n ? std::min<int64_t>(matchingRun + n, settleLength) : trailing;
    }

    if (out >= 1 && n > 0)
    {
        buffer.copyFrom(0, 0, wet, 0, 0, n);
        if (out >= 2 && bufferChannels >= 2)
            buffer.copyFrom(1, 0, wet, 1, 0, n);
    }
    for (int channel = in; channel < std::min(out, bufferChannels); ++channel)
        buffer.clear(channel, 0, n);
}

void ConvolverProcessor::SetStretch(double value)
{
    bool changed;
    {
        const juce::ScopedLock sl(lock);
        changed = std::abs(value - stretch) > 0.000001;
        stretch = value;
    }
    if (changed)
        RebuildConvolvers();
}

double ConvolverProcessor::GetStretch() const
{
    const juce::ScopedLock sl(lock);
    return stretch;
}

void ConvolverProcessor::SetPredelay(double value)
{
    bool changed;
    {
        const juce::ScopedLock sl(lock);
        changed = value != predelay;
        predelay = value;
    }
    if (changed)
        RebuildConvolvers();
}

double ConvolverProcessor::GetPredelay() const
{
    const juce::ScopedLock sl(lock);
    return predelay;
}

void ConvolverProcessor::SetAttackLength(double value)
{
    // The limit keeps n in the rebuild between 0 and the response length. Clamping before the
    // comparison means that going from 1.0 to 1.5 triggers no rebuild.
    value = juce::jlimit(0.0, 1.0, value);
    bool changed;
    {
        const juce::ScopedLock sl(lock);
        changed = value != attackLength;
        attackLength = value;
    }
    if (changed)
        RebuildConvolvers();
}

double ConvolverProcessor::GetAttackLength() const
{
    const juce::ScopedLock sl(lock);
    return attackLength;
}

void ConvolverProcessor::SetAttackShape(double value)
{
    bool changed;
    {
        const juce::ScopedLock sl(lock);
        changed = value != attackShape;
        attackShape = value;
    }
    if (changed)
        RebuildConvolvers();
}

double ConvolverProcessor::GetAttackShape() const
{
    const juce::ScopedLock sl(lock);
    return attackShape;
}

void ConvolverProcessor::SetDecayShape(double value)
{
    bool changed;
    {
        const juce::ScopedLock sl(lock);
        changed = value != decayShape;
        decayShape = value;
    }
    if (changed)
        RebuildConvolvers();
}

double ConvolverProcessor::GetDecayShape() const
{
    const juce::ScopedLock sl(lock);
    return decayShape;
}

uint64_t ConvolverProcessor::GetHeadBlockSize() const
{
    const juce::ScopedLock sl(lock);
    return headBlockSize;
}

uint64_t ConvolverProcessor::GetTailBlockSize() const
{
    const juce::ScopedLock sl(lock);
    return tailBlockSize;
}

int ConvolverProcessor::GetImpulseMode() const
{
    const juce::ScopedLock sl(lock);
    return impulseMode;
}

// The gain of the last rebuild that reached the normalising step; losing the impulse does not
// reset it.
float ConvolverProcessor::GetOutputGain() const
{
    const juce::ScopedLock sl(lock);
    return outputGain;
}

// Refreshed only by blocks processed with a one-channel impulse; in the other modes it keeps its
// last value.
bool ConvolverProcessor::GetChannelsIdentical() const
{
    const juce::ScopedLock sl(lock);
    return channelsIdentical;
}

int ConvolverProcessor::GetConvolverCount() const
{
    const juce::ScopedLock sl(lock);
    return (int)convolvers.size();
}
