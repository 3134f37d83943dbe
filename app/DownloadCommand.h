#pragma once

#include "app/TonvikInterface.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <string>

// Fetches one http or https address into a folder of the user data folder,
// on the thread "downloadfile"; modules ask for it through
// ModuleAPI::DownloadFile, and the controller runs it from its download queue.
// The file is named after the last part of the address's path, which must be
// one plain path component. It arrives in a hidden temporary file beside the
// target and replaces the target only when it came whole with a 2xx status,
// so a reader never sees half a file. A ".zip" target is unpacked into its
// folder (ZipUnpack.h) and then deleted.
//
// Threads: the controller's timer calls Invoke and IsFinished; run is the
// command's thread, finished the download task's thread. Both log through
// TonvikInterface::Log, which is safe from any thread. The destructor ends the
// task first, then the thread.
class TonvikInterface::DownloadCommand : public TonvikInterface::Command,
                                         private juce::Thread,
                                         private juce::URL::DownloadTaskListener
{
public:
    // overwrite: replace a file already at the target; without it an existing
    // target is left alone and nothing is fetched.
    DownloadCommand(std::string url, std::string folder, bool overwrite);
    ~DownloadCommand() override;

    juce::String Invoke() override;
    bool IsFinished(juce::String& text) override;

    // The file an address lands in inside folder, or an empty juce::File when
    // the address has no usable file name (empty, ".", "..", a separator or a
    // control character) or is not http or https.
    static juce::File TargetFor(const juce::URL& url, const juce::File& folder);

    // Cap on the bytes a downloaded zip may unpack to.
    static constexpr juce::int64 kMaxUnpackedBytes = 512LL * 1024 * 1024;

private:
    void run() override;
    void finished(juce::URL::DownloadTask* task, bool success) override;
    void Finish(const juce::String& text = {});

    std::string url;
    std::string folder;
    bool overwrite = false;

    juce::File target;
    std::unique_ptr<juce::TemporaryFile> partial;
    std::unique_ptr<juce::URL::DownloadTask> task;
    juce::String result;
    std::atomic<bool> done{false};
};
