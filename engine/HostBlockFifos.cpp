#include "engine/HostBlockFifos.h"

#include "core/ThreadRole.h"
#include "engine/ExternalAudioSystem.h"
#include "engine/OndrelEngine.h"

#include <algorithm>
#include <numeric>

HostBlockFifos::HostBlockFifos(OndrelEngine& e, ExternalAudioSystem& a) : engine(e), audioSystem(a)
{
    for (auto& f : fifos)
        f.samples.reset(new float[kFifoPlaces]());
    for (int k = 0; k < kMaxInputs; ++k)
        inputChannels[k] = inputData[k];
    engineInput.setDataToReferTo(inputChannels, 1, kEngineBlock);
    pendingMidi.ensureSize(kPendingMidiBytes);
    blockMidi.ensureSize(kPendingMidiBytes);
}

HostBlockFifos::~HostBlockFifos() = default;

void HostBlockFifos::Reset()
{
    for (auto& f : fifos)
        f.fifo.reset();
}

void HostBlockFifos::Push(int index, const float* source, int count)
{
    Fifo& f = fifos[static_cast<size_t>(index)];
    count = std::min(count, f.fifo.getFreeSpace());
    int start1, size1, start2, size2;
    f.fifo.prepareToWrite(count, start1, size1, start2, size2);
    float* data = f.samples.get();
    if (source != nullptr)
    {
        std::copy_n(source, size1, data + start1);
        std::copy_n(source + size1, size2, data + start2);
    }
    else
    {
        std::fill_n(data + start1, size1, 0.0f);
        std::fill_n(data + start2, size2, 0.0f);
    }
    f.fifo.finishedWrite(size1 + size2);
}

void HostBlockFifos::Pop(int index, float* destination, int count)
{
    Fifo& f = fifos[static_cast<size_t>(index)];
    int start1, size1, start2, size2;
    f.fifo.prepareToRead(count, start1, size1, start2, size2);
    const float* data = f.samples.get();
    std::copy_n(data + start1, size1, destination);
    std::copy_n(data + start2, size2, destination + size1);
    f.fifo.finishedRead(size1 + size2);
}

void HostBlockFifos::ProcessBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int numInputs,
                                  int numOutputs, juce::AudioPlayHead* playHead, bool offline)
{
    TONVIK_THREAD_ROLE_SCOPE(ThreadRole::Audio); // thread-role mark
    const int n = buffer.getNumSamples();
    engine.hostBlockSize.store(n);
    engine.inputChannels.store(numInputs);
    engine.outputChannels.store(numOutputs);

    // The host's MIDI waits for the next engine block, behind what is still
    // waiting, in arrival order. It never goes back to the host as it came.
    const int t = pendingMidi.isEmpty() ? 0 : pendingMidi.getLastEventTime();
    for (const auto event : midi)
        pendingMidi.addEvent(event.data, event.numBytes, t);
    midi.clear();

    if (n <= 0)
        return; // nothing to play; the engine's MIDI waits for the next block

    // What was queued since the last host block (outside any engine block).
    engine.DrainMidiOut(midi);

    for (int start = 0; start < n; start += kMaxPiece)
        ProcessPiece(buffer, midi, start, std::min(kMaxPiece, n - start), n, numInputs, numOutputs, playHead);

    WatchLatency(n, offline);
}

void HostBlockFifos::ProcessPiece(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int start, int n,
                                  int hostFrames, int numInputs, int numOutputs, juce::AudioPlayHead* playHead)
{
    const int channels = buffer.getNumChannels();
    // Where the next engine block's input begins in the host block: the
    // frames still waiting came with earlier pieces or host blocks.
    int blockStart = start - fifos[0].fifo.getNumReady();

    // Input.
    if (numInputs == 0)
        Push(0, nullptr, n);
    else
        for (int k = 0; k < std::min({numInputs, channels, kMaxInputs}); ++k)
            Push(k, buffer.getReadPointer(k, start), n);

    // Engine blocks.
    const int engineChannels = std::min(std::max(1, numInputs), kMaxInputs);
    while (fifos[0].fifo.getNumReady() >= kEngineBlock)
    {
        for (int k = 0; k < engineChannels; ++k)
            std::fill_n(inputData[k], kEngineBlock, 0.0f);
        for (int k = 0; k < std::min(channels, engineChannels); ++k)
            Pop(k, inputData[k], kEngineBlock);
        engineInput.setDataToReferTo(inputChannels, engineChannels, kEngineBlock);

        output.count = kEngineBlock;
        std::fill_n(output.left, SignalBlock::kMaxFrames, 0.0f);
        std::fill_n(output.right, SignalBlock::kMaxFrames, 0.0f);

        audioSystem.ProcessBlock(engineInput, output, pendingMidi, playHead);
        pendingMidi.clear();

        const int produced = juce::jlimit(0, SignalBlock::kMaxFrames, static_cast<int>(output.count));
        Push(kLeftOutput, output.left, produced);
        Push(kRightOutput, output.right, produced);

        engine.DrainMidiOut(blockMidi);
        if (!blockMidi.isEmpty())
        {
            midi.addEvents(blockMidi, 0, -1, juce::jlimit(0, hostFrames - 1, blockStart));
            blockMidi.clear();
        }
        blockStart += kEngineBlock;
    }

    // Output: silence until the output FIFOs hold a whole piece.
    for (int k = 0; k < std::min(channels, numOutputs); ++k)
        buffer.clear(k, start, n);
    if (fifos[kLeftOutput].fifo.getNumReady() >= n)
    {
        if (channels >= 1 && numOutputs >= 1)
            Pop(kLeftOutput, buffer.getWritePointer(0, start), n);
        if (channels >= 2 && numOutputs >= 2 && fifos[kRightOutput].fifo.getNumReady() >= n)
            Pop(kRightOutput, buffer.getWritePointer(1, start), n);
    }
}

void HostBlockFifos::WatchLatency(int hostBlock, bool offline)
{
    const int fill = fifos[0].fifo.getNumReady() + fifos[kLeftOutput].fifo.getNumReady();
    fillIndex = (fillIndex + 1) % kFillRingSize;
    fillRing[fillIndex] = static_cast<float>(fill);
    blockRing[fillIndex] = hostBlock;

    float sum = 0.0f;
    for (int i = 0; i < kWatchBlocks; ++i)
        sum += fillRing[(fillIndex - i + kFillRingSize) % kFillRingSize];
    const float mean = sum / static_cast<float>(kWatchBlocks);
    for (int i = 0; i < kFillRingSize; ++i)
        recentSizes[i] = blockRing[(fillIndex - i + kFillRingSize) % kFillRingSize];

    if (mean >= static_cast<float>(WatchThreshold(recentSizes)))
    {
        engine.fifoResetLevel.store(static_cast<int32_t>(mean));
        if (!offline)
        {
            Reset();
            ++watchResets;
        }
    }
    else
        engine.fifoResetLevel.store(0);
}

int HostBlockFifos::RequiredFill(int n)
{
    if (n <= 0)
        return 0;
    // Pieces of kMaxPiece frames are whole engine blocks; only the last piece
    // can leave a remainder.
    int last = n % kMaxPiece;
    if (last == 0)
        last = std::min(n, kMaxPiece);
    if (last % kEngineBlock == 0)
        return 0;
    // Successive pieces leave remainders that are multiples of
    // gcd(last, 128), the largest being 128 minus that; the fill grows one
    // silent piece at a time until it covers it.
    const int largestRemainder = kEngineBlock - std::gcd(last, kEngineBlock);
    return last * ((largestRemainder + last - 1) / last);
}

int HostBlockFifos::WatchThreshold(int n)
{
    return std::max(kEngineBlock, RequiredFill(n) + 1);
}

int HostBlockFifos::WatchThreshold(const int32_t* newestFirst)
{
    // One size through the watched blocks: the stream is steady.
    int steady = 0;
    for (int i = 0; i < kWatchBlocks && steady >= 0; ++i)
    {
        const int size = newestFirst[i];
        if (size > 0)
            steady = (steady == 0 || steady == size) ? size : -1;
    }
    if (steady > 0)
        return WatchThreshold(steady);

    int largest = 0;
    for (int i = 0; i < kFillRingSize; ++i)
        largest = std::max(largest, static_cast<int>(newestFirst[i]));
    return largest + 2 * kEngineBlock;
}
