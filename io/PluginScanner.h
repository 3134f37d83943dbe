#pragma once

#include "core/juce/LockFreeFifo.h"
#include "io/PluginScanTask.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <string>

// Opens plug-in files for a scan. Two roles:
// - In the running program it is the thread "Plugin scanner thread" that
//   starts the program's own file again as a child process with "scan" and
//   the folder (an argument list, no shell) and waits for it: a plug-in that
//   crashes takes down only the child. The child is killed when the scan is
//   asked to stop, when the scanner thread is told to exit, or after the time
//   limit. In the plug-ins the running file is a library that cannot be
//   started: the scan then ends at once.
// - In the scanning child it is the context of the in-process scan
//   (RunPluginScan): it holds the screening map and opens one plug-in file
//   per ScanNextFileImmedaite call, between the empty status file (the crash
//   marker) and the description written after the file opened.
//
// Threads: StartScan and the PluginScanTask queries on the message thread;
// the log has the scanner thread (or the in-process scan) as its only
// producer and the user interface as its only consumer.
class PluginScanner : public PluginScanTask, public juce::Thread
{
public:
    static constexpr int kDefaultTimeLimitMs = 30 * 60 * 1000;

    PluginScanner();
    // Kills a child still running and waits for the thread.
    ~PluginScanner() override;

    // Stores the folder ("" for the default folders) and starts the thread.
    // clean plays no part: the controller cleans by itself.
    void StartScan(bool clean, bool childProcess, const std::string& scanFolder);
    // The child's arguments: the running file, "scan", and the folder when
    // it is not empty.
    juce::StringArray MakeChildArguments() const;
    // The program started as the child (default: the running file); a file
    // that does not exist ends the scan at once.
    juce::File program = juce::File::getSpecialLocation(juce::File::currentExecutableFile);
    int timeLimitMs = kDefaultTimeLimitMs;

    // Opens the plug-in file of identifier (prefix "VST_" or "VST3_") and
    // writes its status file; logs what it found. A plug-in whose crash
    // marker cannot be written is not opened; a listing that throws, and a
    // description that cannot be written, are logged as errors.
    void ScanNextFileImmedaite(const juce::String& identifier, const juce::String& path);

    // PluginScanTask.
    bool IsDone() const override { return done.load(std::memory_order_acquire); }
    void RequestStop() override { stopRequested.store(true); }
    bool PopLogLine(juce::String& line) override { return log.Pop(&line, 1) == 1; }

    // The screening map of the in-process scan (identifier -> file path).
    juce::StringPairArray screening{true};
    const std::string& GetFolder() const { return folder; }

private:
    void run() override;
    void Log(const juce::String& line) { log.PushDropOldest(line); }

    std::string folder;
    LockFreeFifo<juce::String, 100> log;
    std::atomic<bool> done{false};
    std::atomic<bool> stopRequested{false};
};

// Lists the plug-in of a VST3 file (message thread): the first description it
// holds, or an empty one when it holds none or listing threw; failure (when
// given) receives the text of what was thrown.
juce::PluginDescription FindVST3PluginTypes(const juce::String& path, juce::String* failure = nullptr);
