// The loop module's saved state: its state text and its recording entry.
#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "framework/FileTree.h"
#include "framework/ModuleAPI.h"
#include "framework/PlainFileName.h"
#include "tracks/LiveTracksModule.h"
#include "tracks/LoopRecordingFile.h"

#include <sys/stat.h>

namespace LiveTracks
{
namespace
{
// The switches and inputs whose cables the state keeps, by key.
struct CableKey
{
    const char* key;
    int parameter;
};
constexpr CableKey kCableKeys[] = {
    {"playback", LiveTracksModule::kPlayback},
    {"record", LiveTracksModule::kRecord},
    {"inputA", LiveTracksModule::kRecordInputA},
    {"inputB", LiveTracksModule::kRecordInputB},
};

bool EndsWith(const std::string& text, const char* ending)
{
    const std::string e = ending;
    return text.size() >= e.size() && text.compare(text.size() - e.size(), e.size(), e) == 0;
}

bool IsAudioFileName(const std::string& name)
{
    for (const char* ending : {".wav", ".aif", ".caf", ".mp3"})
        if (EndsWith(name, ending))
            return true;
    return false;
}

// The file a state names for re-tracking: an absolute path as it stands, a
// relative one inside the folder the state was loaded from (none for a state
// without a folder on disk). False, with the reason, unless it names an
// existing regular file.
bool ResolveRecording(const std::string& name, const FileTree* folder, juce::File& file, std::string& why)
{
    const juce::String path = juce::String::fromUTF8(name.c_str());
    if (juce::File::isAbsolutePath(path))
        file = juce::File(path);
    else if (folder != nullptr && folder->GetFolderPath().isNotEmpty())
        file = juce::File(folder->GetFolderPath()).getChildFile(path);
    else
    {
        why = "a relative path without a folder to take it from";
        return false;
    }
    struct stat info = {};
    if (::stat(file.getFullPathName().toRawUTF8(), &info) != 0 || !S_ISREG(info.st_mode))
    {
        why = "not an existing file";
        return false;
    }
    return true;
}
} // namespace

std::string LiveTracksModule::RecordingEntryName()
{
    return "looper " + std::to_string(api.GetHost().host) + ".bin";
}

void LiveTracksModule::WriteRecording(ByteBuffer& out) const
{
    // A loop replaced while it is written is written again (a few times at
    // most: the audio thread never waits for this).
    const int32_t startSize = out.size;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        out.size = startSize;
        const uint32_t generation = events.Generation();
        LoopRecordingFile::Write(events, events.Size(), blockTableA.get(), blockTableB.get(), loopLength.load(), out);
        if (events.Generation() == generation)
            return;
    }
}

bool LiveTracksModule::SaveState(ByteBuffer& writer, FileTree* files)
{
    if (files == nullptr)
        return false;
    const int32_t length = loopLength.load();
    writer.WriteKeyInt("length : ", length, true);
    writer.WriteKeyInt("samplerate : ", savedSampleRate.load(), true);
    writer.WriteKeyFloat("bpm : ", savedBpm.load(), true);
    writer.WriteKeyInt("buffersize : ", kBlockFrames, true);
    for (const CableKey& cable : kCableKeys)
        if (modulations[cable.parameter].kind == kCableKind)
            SaveParameterCable(writer, cable.key, cable.parameter);
    if (length > 0)
    {
        ByteBuffer entry;
        WriteRecording(entry);
        const std::string name = RecordingEntryName();
        if (files->WriteBuffer(juce::String::fromUTF8(name.c_str()), entry))
            writer.WriteKeyText("notes : ", ("\"" + name + "\"").c_str(), true);
    }
    return true;
}

bool LiveTracksModule::LoadState(const LoadData& data)
{
    if (data.state == nullptr)
        return false;
    const PassThrough hold(*this);
    const StateTextNode& node = *data.state;
    loopLength.store(node.GetInt("length", 0));
    savedSampleRate.store(node.GetInt("samplerate", 0));
    const double bpm = node.GetNumber("bpm", 0.0);
    savedBpm.store(bpm > 0.0 ? bpm : 10.0);
    node.GetInt("buffersize", 256); // not used: the loop counts 128-frame blocks

    for (int c = 0; c < node.childCount; ++c)
    {
        const StateTextNode* entry = node.Child(c);
        if (entry == nullptr)
            continue;
        if (entry->name == "notes")
        {
            std::string name = entry->childCount == 1 ? entry->Child(0)->GetText(false) : std::string();
            StripQuotes(name);
            if (IsAudioFileName(name))
            {
                juce::File file;
                std::string why;
                // A refused name reads as a file that cannot be loaded: no
                // loop, the switches set all the same.
                if (!ResolveRecording(name, data.folder, file, why))
                {
                    api.LogText(("Looper recording not re-tracked, " + why + ": " + name).c_str(), true);
                    file = juce::File();
                }
                RetrackRecording(file);
                continue;
            }
            if (!EndsWith(name, ".bin") || data.folder == nullptr)
                continue;
            if (!IsPlainEntryName(name))
            {
                api.LogText(("Looper recording entry is not a file name: " + name).c_str(), true);
                continue;
            }
            bool wrongFormat = false;
            ReadRecordingEntry(name, *data.folder, wrongFormat);
            if (wrongFormat)
                return false;
            continue;
        }
        for (const CableKey& cable : kCableKeys)
            if (entry->name == cable.key)
                LoadParameterState(*this, entry, cable.parameter, Modulator(0));
    }
    return true;
}

void LiveTracksModule::ReadRecordingEntry(const std::string& name, FileTree& folder, bool& wrongFormat)
{
    // An archive folder reads a missing entry as no bytes: ask first.
    const juce::String entry = juce::String::fromUTF8(name.c_str());
    ByteBuffer bytes;
    if (!folder.Exists(entry) || folder.ReadFile(entry, bytes).isNotEmpty())
    {
        api.PostMessage("Cannot load file: " + name);
        return;
    }
    std::string why;
    switch (LoopRecordingFile::Read(bytes.data, bytes.size, arena, events, blockTableA.get(), blockTableB.get(), why))
    {
        case LoopRecordingFile::ReadResult::kRead: break;
        case LoopRecordingFile::ReadResult::kWrongFormat: wrongFormat = true; break;
        case LoopRecordingFile::ReadResult::kDamaged:
            api.PostMessage("Damaged looper recording " + name + " (" + why + "): no notes were read");
            break;
    }
}
} // namespace LiveTracks
