#pragma once

#include "core/SignalBlock.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <memory>

class ExternalAudioSystem;
class OndrelEngine;

// The bridge between the host's blocks of any length and the engine's fixed
// 128-frame blocks: one FIFO per input channel (up to eight) and two for the
// stereo output, host MIDI collected for the next engine block, the engine's
// outgoing MIDI drained into the host buffer, and a watch that empties the
// FIFOs when latency has built up.
//
// The engine's MIDI of an engine block lands in the host buffer where that
// block's input began inside the host block (sample 0 when it began in an
// earlier host block), so notes keep their timing within one engine block
// whatever the host's block size. Messages that were already waiting before
// the host block land at sample 0.
//
// The watch only empties the FIFOs when they hold more than the host's recent
// block sizes build up on their own: a host whose block sizes vary (loop
// points, automation, cycle splits) keeps up to a block of latency, and
// emptying that again and again would cut the guitar's signal into pieces.
//
// Everything here runs on the audio thread except construction, Prepare and
// Reset, which the host calls while no block runs. Nothing is allocated after
// Prepare (as long as a host or an engine block brings less MIDI than the
// 32 KB buffers hold).
class HostBlockFifos
{
public:
    static constexpr int kFifoPlaces = 4096; // so at most 4,095 samples wait
    static constexpr int kNumFifos = 10;
    static constexpr int kMaxInputs = 8;
    static constexpr int kLeftOutput = 8;
    static constexpr int kRightOutput = 9;
    static constexpr int kEngineBlock = 128;
    static constexpr int kFillRingSize = 256;
    static constexpr int kWatchBlocks = 64;
    // Host blocks are run through the FIFOs in pieces of at most this many
    // frames: a piece must fit the output FIFO next to what is carried over
    // from the last one. A multiple of the engine block.
    static constexpr int kMaxPiece = 2048;
    static constexpr int kPendingMidiBytes = 32 * 1024;

    HostBlockFifos(OndrelEngine& engine, ExternalAudioSystem& audioSystem);
    ~HostBlockFifos();

    // Empties all ten FIFOs (the fill ring is kept).
    void Reset();

    // One host block. numInputs and numOutputs are the processor's total
    // channel counts, the buffer may hold a different number of channels.
    // offline: the host renders offline (the FIFOs are then never reset by
    // the latency watch).
    void ProcessBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int numInputs, int numOutputs,
                      juce::AudioPlayHead* playHead, bool offline);

    int GetNumReady(int fifo) const { return fifos[static_cast<size_t>(fifo)].fifo.getNumReady(); }
    const juce::MidiBuffer& GetPendingMidi() const { return pendingMidi; }
    // How often the latency watch emptied the FIFOs.
    int64_t GetWatchResets() const { return watchResets; }

    // The FIFO fill a steady stream of host blocks of n frames keeps between
    // blocks without ever running dry: 0 when the pieces are whole engine
    // blocks, otherwise the smallest multiple of the last piece that covers
    // the largest remainder the engine blocks leave.
    static int RequiredFill(int n);
    // The mean fill at which the latency watch empties the FIFOs: one engine
    // block, or just above the fill the block size itself requires.
    static int WatchThreshold(int n);
    // The same for the sizes of the last kFillRingSize host blocks, newest
    // first (0: no block yet). When the newest kWatchBlocks have one size,
    // WatchThreshold of that size; otherwise the largest size plus two
    // engine blocks. From empty FIFOs, blocks of at most M frames never leave
    // M + 127 frames or more waiting (a block only plays silence while fewer
    // than 128 frames wait, and then adds its own length), so varying sizes
    // never reach it; a host that moved to smaller blocks for good still has
    // its old latency shed.
    static int WatchThreshold(const int32_t* newestFirst);

private:
    struct Fifo
    {
        juce::AbstractFifo fifo{kFifoPlaces};
        std::unique_ptr<float[]> samples;
    };

    // Writes up to count samples (what fits); source null writes zeros.
    void Push(int index, const float* source, int count);
    // Reads count samples; the FIFO must hold them.
    void Pop(int index, float* destination, int count);

    // Input, engine blocks and output for frames [start, start + n).
    // Each engine block's outgoing MIDI goes into midi at the place its input
    // began, limited to the host block of hostFrames frames.
    void ProcessPiece(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int start, int n, int hostFrames,
                      int numInputs, int numOutputs, juce::AudioPlayHead* playHead);
    void WatchLatency(int hostBlock, bool offline);

    OndrelEngine& engine;
    ExternalAudioSystem& audioSystem;

    std::array<Fifo, kNumFifos> fifos;
    juce::MidiBuffer pendingMidi;
    float fillRing[kFillRingSize] = {};
    int32_t blockRing[kFillRingSize] = {};   // the host block size of each fillRing entry
    int32_t recentSizes[kFillRingSize] = {}; // blockRing, newest first
    juce::MidiBuffer blockMidi;              // one engine block's outgoing MIDI
    int32_t fillIndex = 0;
    int64_t watchResets = 0;

    // The engine block's input: up to eight channels of 128 frames, handed to
    // the audio system through a buffer that refers to them.
    float inputData[kMaxInputs][kEngineBlock] = {};
    float* inputChannels[kMaxInputs] = {};
    juce::AudioBuffer<float> engineInput;
    SignalBlock::StereoArea output{};

    JUCE_DECLARE_NON_COPYABLE(HostBlockFifos)
};
