#pragma once

#include "core/SignalBlock.h"
#include "engine/Processor2.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class OndrelEngine;

// One annotated stretch of the test recording: frames start..end-1 play note.
struct ReferenceRegion
{
    int32_t start = 0; // first frame of the region
    int32_t end = 0;   // first frame after it
    int32_t note = 0;  // MIDI note number
};

// A recording that replaces the live input and plays in a loop, with the
// reference notes of its sibling ".sfz" text. Decoding runs ahead on the
// audio system's reader thread into a ring; the audio thread only copies out
// of the ring, so it never decodes, allocates or waits. Frames the reader has
// not delivered in time play as silence and are skipped later, so the audio
// stays at the position the engine is told.
class AudioSystemFile : public juce::ReferenceCountedObject
{
public:
    static constexpr int kRingFrames = 1 << 16;

    // Opens the file (any format JUCE reads here: WAV, AIFF, FLAC, Ogg, MP3) and
    // reads its reference regions; fills the ring before returning.
    AudioSystemFile(const juce::File& file, int sampleRate);
    ~AudioSystemFile() override;

    bool HasSource() const { return reader != nullptr; }
    const juce::File& GetFile() const { return file; }
    // Frames delivered since the file was installed (keeps counting across loops).
    int64_t GetPosition() const { return position.load(); }
    // Length of one pass in frames; 0 without a source.
    int64_t GetLength() const { return length; }
    int GetBufferedFrames() const { return ring.getNumReady(); }
    const std::vector<ReferenceRegion>& GetRegions() const { return regions; }

    // The note of the first region with start <= position < end, or -1.
    int ReferenceNoteAt(int64_t framePosition) const;

    // Audio thread: the next n frames into channels 0 and 1 of buffer, and the
    // position grows by n.
    void Read(juce::AudioBuffer<float>& buffer, int n);

    // Reader thread: decodes into the ring while it has room (wrapping at the
    // end of the file); true when something was read.
    bool ReadAhead();

    // Regions of an SFZ-style annotation text: "<region>" opens one,
    // "<group>" or the next "<region>" or the end closes it; "offset=",
    // "end=" and "pitch_keycenter=" set start, end and note.
    static std::vector<ReferenceRegion> ParseRegions(const juce::String& text);

private:
    friend class ExternalAudioSystem;

    juce::File file;
    int sampleRate = 0;
    std::atomic<int64_t> position{0};
    std::unique_ptr<juce::AudioFormatReader> reader;
    int64_t length = 0;
    std::vector<ReferenceRegion> regions;

    // Ring of decoded stereo frames: the reader thread writes, the audio
    // thread reads. Both go through the raw channel pointers taken once at
    // construction, never through ringData itself, whose bookkeeping (its
    // "is clear" flag) neither thread may write while the other runs.
    juce::AbstractFifo ring{kRingFrames};
    juce::AudioBuffer<float> ringData;
    float* ringChannels[2] = {nullptr, nullptr};
    juce::AudioBuffer<float> decodeBuffer; // reader thread only
    int64_t readPosition = 0;              // reader thread only
    int64_t skipFrames = 0;                // audio thread only: frames owed after an underrun

    uint64_t retiredAtEpoch = 0;             // set when the file is taken out of use
    AudioSystemFile* nextOverflow = nullptr; // next in a list of files no retire slot took

    JUCE_DECLARE_NON_COPYABLE(AudioSystemFile)
};

// One MIDI output of the route: the open port (absent when none could be
// opened) and its name.
class MidiOutputDevice : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<MidiOutputDevice>;

    MidiOutputDevice(std::unique_ptr<juce::MidiOutput> port, const juce::String& deviceName)
        : output(std::move(port)), name(deviceName)
    {
    }

    std::unique_ptr<juce::MidiOutput> output;
    juce::String name;
};

// The system-wide MIDI output route with a list of the MIDI output devices,
// refreshed every 5 s on the message thread.
class MidiOutputRouteManager
{
public:
    class FindMIDIDevicesTimer : public juce::Timer
    {
    public:
        FindMIDIDevicesTimer();
        ~FindMIDIDevicesTimer() override;
        void timerCallback() override;
        juce::Array<juce::MidiDeviceInfo> GetDevices() const;

    private:
        juce::CriticalSection lock;
        juce::Array<juce::MidiDeviceInfo> devices;
    };

    explicit MidiOutputRouteManager(const juce::String& systemName);

    // A device record for a name: "Virtual MIDI" opens the program's own
    // virtual output port, named after the route plus " out"; other names open
    // the listed device of that name. The record holds the name even when no
    // port could be opened.
    MidiOutputDevice::Ptr Open(const juce::String& deviceName) const;

    juce::String name;
    MidiOutputDevice::Ptr current;
    FindMIDIDevicesTimer finder;
    const juce::String virtualName{"Virtual MIDI"};
};

// The host-side front of the engine: turns host blocks into engine blocks
// (channel layout, controller and program-change messages, play head), can
// replace the live input by a looping test recording, and keeps the MIDI
// output route.
class ExternalAudioSystem
{
public:
    ExternalAudioSystem(OndrelEngine& engine, const juce::String& systemName);
    virtual ~ExternalAudioSystem();

    virtual MidiOutputDevice::Ptr GetMidiOutput();
    // Empty without a device; "Virtual MIDI" for the route's own port (a
    // device whose name begins with the route's name and " out").
    virtual juce::String GetMidiOutputName();
    // An empty reference clears the route; a device of the current one's name
    // keeps the current record. Always true.
    virtual bool SetMidiOutput(MidiOutputDevice::Ptr device);
    // Installs the device of that name (empty: none) unless it is the current
    // one. Always true.
    virtual bool SelectMidiOutput(const juce::String& deviceName);

    // Host rate (rounded); releases and re-prepares the engine.
    void SetSampleRate(int rate);
    // Releases the engine; the rate becomes 0.
    void Suspend();
    int GetSampleRate() const { return sampleRate.load(); }

    // One engine block from input (1 to 8 channels, at most 256 frames). The
    // output area is silenced first; the MIDI buffer is consumed. Audio thread.
    void ProcessBlock(const juce::AudioBuffer<float>& input, SignalBlock::StereoArea& output, juce::MidiBuffer& midi,
                      juce::AudioPlayHead* playHead);

    // An empty file removes the input file (true when one was installed);
    // another file replaces it (true when its audio opens; a file that does not
    // open is installed all the same and plays silence). Message thread, or
    // with an empty file also the audio thread.
    bool SetInputFile(const juce::File& file);

    struct InputFileStatus
    {
        bool installed = false;
        bool hasSource = false;
        juce::File file;
        int64_t position = 0;
        int64_t length = 0;
        int bufferedFrames = 0;
    };
    // A snapshot of the input file for the message thread.
    InputFileStatus GetInputFileStatus() const;

private:
    class Reader;

    void Retire(AudioSystemFile* file);
    // Reader thread: deletes retired files the audio thread can no longer
    // reach, those in the slots and those that overflowed them; true while
    // some are waiting.
    bool DeleteRetiredFiles();
    // Reader thread (or the destructor once it has stopped): moves the files
    // that found every retire slot taken into its own waiting list, naming
    // each in the log once.
    void TakeOverflowFiles();
    // True once no block can hold the retired file any more.
    bool NoBlockHolds(const AudioSystemFile& file) const;

    static constexpr int kRetireSlots = 64;
    static constexpr int kMaxControllers = 4096;

    OndrelEngine& engine;
    std::atomic<int> sampleRate{0};
    MidiOutputRouteManager routeManager;

    // The input file in use. The audio thread reads it without taking a
    // reference; a replaced file waits in a retire slot until the block that
    // may still use it has ended, and only the reader thread deletes it.
    //
    // This is not AudioHandOver or ProcessorHandOver: the audio thread itself
    // may take the file out (SetInputFile with an empty file), which neither
    // allows on the audio side without a lock or a free, and the file has two
    // users besides the writer (the audio thread and the reader thread that
    // decodes ahead and deletes), where AudioHandOver guards one reader.
    std::atomic<AudioSystemFile*> inputFile{nullptr};
    std::atomic<AudioSystemFile*> retired[kRetireSlots];
    // Odd while ProcessBlock runs.
    std::atomic<uint64_t> audioEpoch{0};
    // Files that found every retire slot taken, pushed without waiting
    // (Retire may run on the audio thread); the reader thread takes them
    // over into overflowWaiting, logs them and deletes them as the slots'
    // files are deleted.
    std::atomic<AudioSystemFile*> overflowFiles{nullptr};
    AudioSystemFile* overflowWaiting = nullptr; // reader thread only
    // Held by the reader thread while it deletes, and by status queries.
    juce::CriticalSection deleteLock;
    std::unique_ptr<Reader> reader;

    // Audio-thread work areas, kept between blocks.
    juce::AudioBuffer<float> fileBuffer;
    SignalBlock input;
    ControllerList controllers;

    JUCE_DECLARE_NON_COPYABLE(ExternalAudioSystem)
};
