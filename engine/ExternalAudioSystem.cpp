/*
 * Feeds the engine one block at a time from live channels or from a looping recording, and keeps
 * the chosen MIDI output. A recording is opened and pre-filled on the caller's thread, swapped in
 * through an atomic pointer, then topped up by a background thread while the audio thread copies
 * from its ring. A replaced recording is retired with the current block epoch, and the background
 * thread deletes it once that epoch shows no block can still use it. The epoch must therefore turn
 * odd before a block loads the pointer and even after its last use, and a swap must come before
 * the epoch is read.
 */
#include "engine/ExternalAudioSystem.h"

#include "engine/OndrelEngine.h"

#include <algorithm>
#include <limits>

// --------------------------------------------------------------------------
// Annotation text

namespace
{
// The decimal integer after the first "=": an optional sign and the leading
// digits; no digits give 0. Values beyond 32 bits are limited.
int32_t ValueAfterEquals(const juce::String& token)
{
    // A token without "=" leaves an empty text here and so gives 0; reading stops at the first
    // non-digit, so "offset=12x" gives 12.
    const juce::String text = token.fromFirstOccurrenceOf("=", false, false);
    auto p = text.getCharPointer();
    bool negative = false;
    if (*p == '+' || *p == '-')
    {
        negative = (*p == '-');
        ++p;
    }
    int64_t value = 0;
    while (*p >= '0' && *p <= '9')
    {
        // Capping at 2^32 in each round keeps the next multiplication by 10 far inside 64 bits,
        // however many digits follow. "end=99999999999" stays at 4294967296 and is then clamped to
        // 2147483647.
        value = std::min<int64_t>(value * 10 + (*p - '0'), int64_t(1) << 32);
        ++p;
    }
    if (negative)
        value = -value;
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Tokens split at blanks, tabs, carriage returns and line feeds; text between
// double quotes stays in one token.
juce::StringArray Tokens(const juce::String& text)
{
    juce::StringArray tokens;
    juce::String token;
    bool quoted = false;
    // Quote marks switch the state but remain in the token: sample="a b.wav" offset=10 gives two
    // tokens, the first with its quotes. An unclosed quote joins everything up to the end of the
    // text.
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const juce::juce_wchar c = *p;
        if (c == '"')
            quoted = !quoted;
        if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n'))
        {
            // A run of several separators adds no empty tokens.
            if (token.isNotEmpty())
                tokens.add(token);
            token.clear();
            continue;
        }
        token += juce::String::charToString(c);
    }
    if (token.isNotEmpty())
        tokens.add(token);
    return tokens;
}
} // namespace

// A region is collected in one record and stored when something closes it. "<region> offset=100
// end=200 pitch_keycenter=60 <region> offset=200 end=300" gives {100, 200, 60} and {200, 300, 0}.
// Headers must stand alone between separators: "<region>offset=100" is one token that matches
// nothing.
std::vector<ReferenceRegion> AudioSystemFile::ParseRegions(const juce::String& text)
{
    std::vector<ReferenceRegion> table;
    ReferenceRegion region;
    bool open = false;
    for (const auto& token : Tokens(text))
    {
        if (token == "<region>")
        {
            if (open)
                table.push_back(region);
            // Starting from a blank record keeps the previous region's values from leaking into
            // this one.
            region = {};
            open = true;
        }
        else if (token == "<group>")
        {
            if (open)
                table.push_back(region);
            // Values that follow a group header are ignored until the next region opens.
            open = false;
        }
        else if (open && token.startsWith("pitch_keycenter="))
            region.note = ValueAfterEquals(token);
        else if (open && token.startsWith("offset="))
            region.start = ValueAfterEquals(token);
        else if (open && token.startsWith("end="))
            region.end = ValueAfterEquals(token);
    }
    if (open)
        table.push_back(region);
    return table;
}

// --------------------------------------------------------------------------
// Input file

AudioSystemFile::AudioSystemFile(const juce::File& f, int rate) : file(f), sampleRate(rate)
{
    // When the path is no file or no format accepts it, reader stays null and length 0, and the
    // object is still usable: it plays silence.
    if (file.existsAsFile())
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        if (auto stream = file.createInputStream())
        {
            // The reader owns the stream once it is made; without one the
            // stream is deleted here.
            reader.reset(formats.createReaderFor(std::move(stream)));
        }
        if (reader != nullptr)
        {
            length = std::max<int64_t>(0, reader->lengthInSamples);
            ringData.setSize(2, kRingFrames);
            ringData.clear();
            // These pointers are used for the object's whole life, so ringData must not be resized
            // after this point.
            for (int ch = 0; ch < 2; ++ch)
                ringChannels[ch] = ringData.getWritePointer(ch);
            decodeBuffer.setSize(2, 4096);
            // The ring takes at most 65,535 frames, because the FIFO keeps one slot free: fifteen
            // chunks of 4,096 and one of 4,095. This runs before the object is shared, so calling
            // it off the reader thread does no harm.
            while (ReadAhead())
            {
            }
        }
    }

    // "take.wav" looks for "take.sfz" beside it, whether or not the audio itself could be opened.
    const juce::File annotation = file.withFileExtension(".sfz");
    if (annotation.existsAsFile())
        regions = ParseRegions(annotation.loadFileAsString());
}

AudioSystemFile::~AudioSystemFile() = default;

int AudioSystemFile::ReferenceNoteAt(int64_t framePosition) const
{
    // Regions are tried in text order, so the earlier one wins where two overlap. A region without
    // an end keeps end = 0 and matches no position from 0 upwards.
    for (const auto& r : regions)
        if (r.start <= framePosition && framePosition < r.end)
            return r.note;
    return -1;
}

bool AudioSystemFile::ReadAhead()
{
    // The length test also protects the loop below: with a length of 0 each round would decode 0
    // frames and never finish.
    if (reader == nullptr || length <= 0)
        return false;
    // Decode in chunks of at least 1,024 frames.
    const int room = std::min(ring.getFreeSpace(), decodeBuffer.getNumSamples());
    if (room < 1024)
        return false;

    // Decode room frames, wrapping at the end of the file.
    int done = 0;
    while (done < room)
    {
        // Each read stops at the end of the file, and the next goes on from frame 0. With a length
        // of 3,000 and room for 4,096 it reads 3,000, then 1,096, and leaves readPosition at
        // 1,096.
        const int n = static_cast<int>(std::min<int64_t>(room - done, length - readPosition));
        if (!reader->read(&decodeBuffer, done, n, readPosition, true, true))
            decodeBuffer.clear(done, n); // undecodable stretch: silence
        done += n;
        readPosition += n;
        if (readPosition >= length)
            readPosition = 0;
    }

    int start1, size1, start2, size2;
    // The free space may wrap round the ring's end, hence two stretches: writing 4,096 frames from
    // index 64,000 gives 1,536 there and 2,560 from index 0.
    ring.prepareToWrite(done, start1, size1, start2, size2);
    // Raw samples only: AudioBuffer::copyFrom would also write the ring
    // buffer's "is clear" flag, which the audio thread reads.
    for (int ch = 0; ch < 2; ++ch)
    {
        if (size1 > 0)
            juce::FloatVectorOperations::copy(ringChannels[ch] + start1, decodeBuffer.getReadPointer(ch), size1);
        if (size2 > 0)
            juce::FloatVectorOperations::copy(ringChannels[ch] + start2, decodeBuffer.getReadPointer(ch, size1), size2);
    }
    // This makes the frames visible to the audio thread, so it must follow the copying.
    ring.finishedWrite(size1 + size2);
    return size1 + size2 > 0;
}

// Frames that come too late are owed and dropped later. With n = 256 and 100 frames ready, 100
// play, 156 are silent and skipFrames becomes 156; the next call discards up to 156 frames before
// it copies.
void AudioSystemFile::Read(juce::AudioBuffer<float>& buffer, int n)
{
    int delivered = 0;
    if (reader != nullptr)
    {
        int ready = ring.getNumReady();
        if (skipFrames > 0)
        {
            // Catch up with the frames that played as silence.
            const int skip = static_cast<int>(std::min<int64_t>(skipFrames, ready));
            ring.finishedRead(skip);
            skipFrames -= skip;
            ready -= skip;
        }
        delivered = std::min(n, ready);
        int start1, size1, start2, size2;
        ring.prepareToRead(delivered, start1, size1, start2, size2);
        for (int ch = 0; ch < 2; ++ch)
        {
            if (size1 > 0)
                juce::FloatVectorOperations::copy(buffer.getWritePointer(ch), ringChannels[ch] + start1, size1);
            if (size2 > 0)
                juce::FloatVectorOperations::copy(buffer.getWritePointer(ch, size1), ringChannels[ch] + start2, size2);
        }
        ring.finishedRead(size1 + size2);
        // An empty recording never delivers anything, so counting its missing frames would only
        // let the debt grow.
        if (length > 0)
            skipFrames += n - delivered;
    }
    // Silences whatever was not delivered, which is the whole block when there is no reader.
    for (int ch = 0; ch < 2; ++ch)
        buffer.clear(ch, delivered, n - delivered);
    // Grows by n even when silence was played, which keeps it in step with the frames skipped
    // later.
    position.fetch_add(n);
}

// --------------------------------------------------------------------------
// MIDI output route

MidiOutputRouteManager::FindMIDIDevicesTimer::FindMIDIDevicesTimer()
{
    // Fills the list at once, so that Open can find devices before the first 5 s have passed.
    timerCallback();
    startTimer(5000);
}

MidiOutputRouteManager::FindMIDIDevicesTimer::~FindMIDIDevicesTimer()
{
    stopTimer();
}

void MidiOutputRouteManager::FindMIDIDevicesTimer::timerCallback()
{
    // The query runs outside the lock, which then covers just the swap, so GetDevices never waits
    // for the system's device search.
    auto found = juce::MidiOutput::getAvailableDevices();
    const juce::ScopedLock sl(lock);
    devices.swapWith(found);
}

juce::Array<juce::MidiDeviceInfo> MidiOutputRouteManager::FindMIDIDevicesTimer::GetDevices() const
{
    const juce::ScopedLock sl(lock);
    return devices;
}

MidiOutputRouteManager::MidiOutputRouteManager(const juce::String& systemName) : name(systemName)
{
}

MidiOutputDevice::Ptr MidiOutputRouteManager::Open(const juce::String& deviceName) const
{
    // The record is named after the port, not after virtualName; GetMidiOutputName relies on that
    // prefix to translate it back.
    if (deviceName == virtualName)
    {
        const juce::String portName = name + " out";
        return new MidiOutputDevice(juce::MidiOutput::createNewDevice(portName), portName);
    }
    std::unique_ptr<juce::MidiOutput> port;
    // Matching is by name but opening is by identifier; of several devices with the same name the
    // first listed is taken. The list may be up to one timer period old.
    for (const auto& info : finder.GetDevices())
        if (info.name == deviceName)
        {
            port = juce::MidiOutput::openDevice(info.identifier);
            break;
        }
    return new MidiOutputDevice(std::move(port), deviceName);
}

// --------------------------------------------------------------------------
// Reader thread: decodes the input file ahead and deletes retired files.

class ExternalAudioSystem::Reader : public juce::Thread
{
public:
    explicit Reader(ExternalAudioSystem& s) : juce::Thread("Input file reader"), system(s) {}

    void run() override
    {
        while (!threadShouldExit())
        {
            // Taking the overflow list first lets its files be considered for deletion in the same
            // round.
            system.TakeOverflowFiles();
            const bool waiting = system.DeleteRetiredFiles();
            bool busy = waiting;
            if (AudioSystemFile* file = system.inputFile.load())
            {
                // Only this thread deletes files, so the file outlives this use
                // even when it is replaced meanwhile.
                while (file->ReadAhead() && !threadShouldExit())
                {
                }
                busy = busy || file->HasSource();
            }
            // The short wait keeps the ring filled and retired files moving; otherwise 50 ms is
            // enough, since SetInputFile wakes the thread for a new file.
            wait(busy ? 5 : 50);
        }
    }

private:
    ExternalAudioSystem& system;
};

// --------------------------------------------------------------------------
// Audio system

ExternalAudioSystem::ExternalAudioSystem(OndrelEngine& e, const juce::String& systemName)
    : engine(e), routeManager(systemName)
{
    // The slots must be null before the reader thread starts, because it treats other values as
    // files to delete.
    for (auto& slot : retired)
        slot.store(nullptr);
    // Reserving the largest block here lets ProcessBlock change the size later without allocating.
    fileBuffer.setSize(2, SignalBlock::kMaxFrames);
    input.Reserve();
    controllers.reserve(kMaxControllers);
    reader = std::make_unique<Reader>(*this);
    reader->startThread();
}

ExternalAudioSystem::~ExternalAudioSystem()
{
    // The thread has to stop first: from here on the destructor does its work and deletes without
    // checking epochs. Files pushed after the thread's last round are still collected below.
    reader->stopThread(5000);
    TakeOverflowFiles();
    // No block runs any more: everything left can go.
    delete inputFile.exchange(nullptr);
    for (auto& slot : retired)
        delete slot.exchange(nullptr);
    while (AudioSystemFile* file = overflowWaiting)
    {
        overflowWaiting = file->nextOverflow;
        delete file;
    }
}

void ExternalAudioSystem::SetSampleRate(int rate)
{
    // A rate above 0 marks the engine as prepared, so Release is paired with an earlier Prepare.
    // Passing 0 just releases.
    if (sampleRate.load() > 0)
        engine.Release();
    sampleRate.store(rate);
    if (rate > 0)
        engine.Prepare(rate);
}

void ExternalAudioSystem::Suspend()
{
    if (sampleRate.load() > 0)
        engine.Release();
    sampleRate.store(0);
}

void ExternalAudioSystem::ProcessBlock(const juce::AudioBuffer<float>& in, SignalBlock::StereoArea& output,
                                       juce::MidiBuffer& midi, juce::AudioPlayHead* playHead)
{
    // The full area is cleared, not just n frames, so the early return below leaves silence.
    std::fill(output.left, output.left + SignalBlock::kMaxFrames, 0.0f);
    std::fill(output.right, output.right + SignalBlock::kMaxFrames, 0.0f);

    const int n = in.getNumSamples();
    const int channels = in.getNumChannels();
    if (sampleRate.load() < 1000 || n > SignalBlock::kMaxFrames || channels < 1)
        return;

    // Controller and program-change messages, in time order; the last program
    // change wins. Read from the raw bytes: nothing is allocated.
    controllers.clear();
    int program = -1;
    for (const auto event : midi)
    {
        if (event.numBytes < 2)
            continue;
        // Masking off the low four bits drops the MIDI channel: 0xB3 counts as 0xB0, so all 16
        // channels are treated alike.
        const int status = event.data[0] & 0xF0;
        if (status == 0xB0 && event.numBytes >= 3)
        {
            // Further controllers are dropped once the reserved capacity is used, because growing
            // the list would allocate on the audio thread.
            if (controllers.size() < controllers.capacity())
                controllers.emplace_back(event.data[1], event.data[2]);
        }
        else if (status == 0xC0)
            program = event.data[1];
    }

    // The input file stays valid for the whole block: a file replaced meanwhile
    // is deleted only after the epoch has moved on.
    audioEpoch.fetch_add(1);
    // Must come after the epoch turned odd. A swap that then reads an even epoch knows that later
    // blocks will load the new pointer.
    AudioSystemFile* file = inputFile.load();

    input.Clear();
    input.frames = std::min(n, SignalBlock::kMaxFrames);

    if (file != nullptr)
    {
        // The last argument keeps the existing memory, and n cannot exceed the size reserved in
        // the constructor.
        if (fileBuffer.getNumChannels() != 2 || fileBuffer.getNumSamples() != n)
            fileBuffer.setSize(2, n, false, false, true);
        file->Read(fileBuffer, n);
        SignalBlock::MonoArea* mono = input.AsMono();
        const float* left = fileBuffer.getReadPointer(0);
        const float* right = fileBuffer.getReadPointer(1);
        for (int i = 0; i < input.frames; ++i)
            mono->samples[i] = (left[i] + right[i]) * 0.5f;
        // Read has already added n, so this is the frame after the block: 256 after a first block
        // of 256.
        const int64_t position = file->GetPosition();
        engine.ProcessBlock(input, output, program, controllers, playHead, position, file->GetLength(),
                            file->ReferenceNoteAt(position));
    }
    else
    {
        if (channels == 1)
            input.SetMono(in.getReadPointer(0));
        else if (channels == 2)
        {
            // Live stereo is added, not averaged as the recording is: 0.5 and 0.25 give 0.75.
            SignalBlock::MonoArea* mono = input.AsMono();
            const float* a = in.getReadPointer(0);
            const float* b = in.getReadPointer(1);
            for (int i = 0; i < input.frames; ++i)
                mono->samples[i] = a[i] + b[i];
        }
        else if (channels >= 6)
        {
            SignalBlock::StereoBusArea* buses = input.AsStereoBuses();
            // All buses are cleared because the channels may not fill them: with seven, channel 6
            // goes to the left of bus 3 and its right side gets nothing. Channels beyond the
            // eighth are ignored.
            for (auto& bus : buses->bus)
            {
                std::fill(bus.left, bus.left + SignalBlock::kMaxFrames, 0.0f);
                std::fill(bus.right, bus.right + SignalBlock::kMaxFrames, 0.0f);
            }
            for (int k = 0; k < std::min(channels, 8); ++k)
            {
                auto& bus = buses->bus[k / 2];
                std::copy_n(in.getReadPointer(k), input.frames, (k % 2 == 0) ? bus.left : bus.right);
            }
        }
        // Three to five channels give the engine an empty block.
        engine.ProcessBlock(input, output, program, controllers, playHead, -1, -1, -1);
    }

    // Ends the use of file and makes the epoch even again. A return between the two increments
    // would reverse the parity for all later blocks.
    audioEpoch.fetch_add(1);
    midi.clear();
    input.Clear();
}

bool ExternalAudioSystem::SetInputFile(const juce::File& file)
{
    if (file == juce::File())
    {
        AudioSystemFile* old = inputFile.exchange(nullptr);
        if (old == nullptr)
            return false;
        Retire(old);
        return true;
    }
    // Opening, decoding and annotation reading all finish before the swap, so the audio thread
    // meets a file with a filled ring.
    auto loaded = std::make_unique<AudioSystemFile>(file, sampleRate.load());
    // Asked before the swap, since afterwards another call could retire the file and the reader
    // thread delete it.
    const bool opened = loaded->HasSource();
    if (AudioSystemFile* old = inputFile.exchange(loaded.release()))
        Retire(old);
    reader->notify();
    return opened;
}

void ExternalAudioSystem::Retire(AudioSystemFile* file)
{
    // Read after the exchange: an even epoch means no block can still hold the
    // file; an odd one means the running block may, until the epoch moves on.
    file->retiredAtEpoch = audioEpoch.load();
    for (int attempt = 0;; ++attempt)
    {
        for (auto& slot : retired)
        {
            // Reset for each slot, because a failed exchange overwrites it with the slot's
            // content.
            AudioSystemFile* expected = nullptr;
            if (slot.compare_exchange_strong(expected, file))
                return;
        }
        // Every slot taken: only possible while the reader thread is stalled.
        // The audio thread (epoch odd) must not wait; it hands the file to
        // the reader thread's overflow list instead.
        if ((audioEpoch.load() & 1) != 0 || attempt > 200)
        {
            jassertfalse;
            file->nextOverflow = overflowFiles.load();
            // A failed attempt reloads nextOverflow with the newest head, so the loop needs no
            // body.
            while (!overflowFiles.compare_exchange_weak(file->nextOverflow, file))
            {
            }
            return;
        }
        juce::Thread::sleep(5);
    }
}

bool ExternalAudioSystem::NoBlockHolds(const AudioSystemFile& file) const
{
    // Retired at epoch 8, a file is free at once; retired at 7, it is free as soon as the epoch
    // reads 8.
    const uint64_t epoch = file.retiredAtEpoch;
    return (epoch & 1) == 0 || audioEpoch.load() != epoch;
}

bool ExternalAudioSystem::DeleteRetiredFiles()
{
    bool waiting = false;
    // GetInputFileStatus holds the same lock while it uses the current file, so a file swapped out
    // during a query outlives it.
    const juce::ScopedLock sl(deleteLock);
    for (auto& slot : retired)
    {
        AudioSystemFile* file = slot.load();
        if (file == nullptr)
            continue;
        if (NoBlockHolds(*file))
        {
            // A plain store is enough: Retire fills null slots only, so nobody else changes an
            // occupied one.
            slot.store(nullptr);
            delete file;
        }
        else
            waiting = true;
    }
    // Walking by the address of each link lets a file be removed the same way at the head and in
    // the middle of the list.
    for (AudioSystemFile** link = &overflowWaiting; *link != nullptr;)
    {
        AudioSystemFile* file = *link;
        if (NoBlockHolds(*file))
        {
            *link = file->nextOverflow;
            delete file;
        }
        else
        {
            waiting = true;
            link = &file->nextOverflow;
        }
    }
    return waiting;
}

void ExternalAudioSystem::TakeOverflowFiles()
{
    // Takes the whole list in one step, so files pushed from now on start a new list for the next
    // round.
    AudioSystemFile* file = overflowFiles.exchange(nullptr);
    while (file != nullptr)
    {
        AudioSystemFile* next = file->nextOverflow;
        // Logged here rather than in Retire, which may run on the audio thread, where building
        // this text would allocate.
        juce::Logger::writeToLog("Every retire slot was taken: input file deleted outside the slots: " +
                                 file->GetFile().getFullPathName());
        file->nextOverflow = overflowWaiting;
        overflowWaiting = file;
        file = next;
    }
}

ExternalAudioSystem::InputFileStatus ExternalAudioSystem::GetInputFileStatus() const
{
    InputFileStatus status;
    // The lock must be held before the pointer is loaded; otherwise the file could be deleted
    // between the load and its use.
    const juce::ScopedLock sl(deleteLock);
    if (AudioSystemFile* file = inputFile.load())
    {
        status.installed = true;
        status.hasSource = file->HasSource();
        status.file = file->GetFile();
        status.position = file->GetPosition();
        status.length = file->GetLength();
        status.bufferedFrames = file->GetBufferedFrames();
    }
    return status;
}

MidiOutputDevice::Ptr ExternalAudioSystem::GetMidiOutput()
{
    return routeManager.current;
}

juce::String ExternalAudioSystem::GetMidiOutputName()
{
    if (routeManager.current == nullptr)
        return {};
    // A route named "Synth" owns the port "Synth out", which is reported as "Virtual MIDI", the
    // same name SelectMidiOutput accepts.
    if (routeManager.current->name.startsWith(routeManager.name + " out"))
        return routeManager.virtualName;
    return routeManager.current->name;
}

bool ExternalAudioSystem::SetMidiOutput(MidiOutputDevice::Ptr device)
{
    if (device == nullptr)
        routeManager.current = nullptr;
    else if (routeManager.current == nullptr || routeManager.current->name != device->name)
        routeManager.current = device;
    return true;
}

bool ExternalAudioSystem::SelectMidiOutput(const juce::String& deviceName)
{
    // Also covers an empty name with no device installed. Returning early leaves an open port
    // untouched instead of opening it a second time.
    if (deviceName == GetMidiOutputName())
        return true;
    if (deviceName.isEmpty())
        routeManager.current = nullptr;
    else
        routeManager.current = routeManager.Open(deviceName);
    return true;
}
