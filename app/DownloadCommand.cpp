/*
 * Downloads one file into a folder below the user data folder and unpacks it there when it is a
 * zip. Invoke starts the object's thread, where run checks folder and address and hands the
 * transfer to a JUCE download task. run then returns while the transfer goes on, and the task
 * later calls finished, so this object must outlive the task. Both report through Finish, and
 * IsFinished polls for the outcome.
 */
#include "app/DownloadCommand.h"

#include "app/ZipUnpack.h"
#include "core/juce/UserDataDirectory.h"

namespace
{
// A folder name relative to the user data folder that stays inside it.
bool IsRelativeFolder(const std::string& folder)
{
    if (folder.empty() || folder.front() == '/' || folder.front() == '\\')
        return false;
    juce::StringArray parts;
    // Backslashes become slashes first, so "a\..\b" is split and refused like "a/../b". Only a
    // whole part ".." counts: "a..b" passes.
    parts.addTokens(juce::String::fromUTF8(folder.c_str()).replaceCharacter('\\', '/'), "/", "");
    return !parts.contains("..");
}
} // namespace

TonvikInterface::DownloadCommand::DownloadCommand(std::string address, std::string targetFolder, bool replace)
    : juce::Thread("downloadfile"), url(std::move(address)), folder(std::move(targetFolder)), overwrite(replace)
{
}

TonvikInterface::DownloadCommand::~DownloadCommand()
{
    // The task's own thread calls back into this object: end it first.
    task.reset();
    signalThreadShouldExit();
    waitForThreadToExit(-1);
}

juce::String TonvikInterface::DownloadCommand::Invoke()
{
    startThread();
    return {};
}

bool TonvikInterface::DownloadCommand::IsFinished(juce::String& text)
{
    // Pairs with the release store in Finish: once done reads true, result is completely written
    // and can be copied without a lock.
    if (!done.load(std::memory_order_acquire))
        return false;
    text = result;
    return true;
}

juce::File TonvikInterface::DownloadCommand::TargetFor(const juce::URL& address, const juce::File& dir)
{
    const juce::String scheme = address.getScheme();
    if (scheme != "http" && scheme != "https")
        return {};
    const juce::String name = address.getFileName();
    // An empty name or "." would resolve to dir itself and ".." to its parent. The empty File
    // returned here is what run takes as a refusal.
    if (name.isEmpty() || name == "." || name == ".." || name.containsAnyOf("/\\"))
        return {};
    for (const juce::juce_wchar c : name)
        if (c < 0x20 || c == 0x7f)
            return {};
    return dir.getChildFile(name);
}

void TonvikInterface::DownloadCommand::Finish(const juce::String& text)
{
    result = text;
    done.store(true, std::memory_order_release);
}

void TonvikInterface::DownloadCommand::run()
{
    const juce::String address = juce::String::fromUTF8(url.c_str());
    if (!IsRelativeFolder(folder))
        return Finish("Prevented from downloading: " + address);
    const juce::File dir(juce::String::fromUTF8(GetUserDataDirectory(folder).c_str()));
    juce::URL source(address);
    target = TargetFor(source, dir);
    if (target == juce::File())
        return Finish("Prevented from downloading: " + address);

    // An existing file that may not be replaced ends the command at once, with no transfer.
    if (!overwrite && target.exists())
        return Finish();
    if (target.exists() && !target.deleteFile())
        return Finish("Prevented from downloading: " + address);

    // The transfer writes a hidden file beside the target; finished renames
    // it once it is whole.
    partial = std::make_unique<juce::TemporaryFile>(target, juce::TemporaryFile::useHiddenFile);
    task = source.downloadToFile(partial->getFile(), juce::URL::DownloadTaskOptions().withListener(this));
    // Without a task there will be no call to finished, so the command has to be ended here or
    // IsFinished would stay false.
    if (task == nullptr)
    {
        partial.reset();
        controller->Log("No internet for downloading: " + source.getFileName(), true);
        Finish();
    }
}

void TonvikInterface::DownloadCommand::finished(juce::URL::DownloadTask* finishedTask, bool success)
{
    const int status = finishedTask->statusCode();
    const juce::String path = target.getFullPathName();
    if (finishedTask->hadError() || !success)
    {
        partial->getFile().deleteFile();
        target.deleteFile();
        controller->Log("Error downloading: " + path, true);
    }
    else if (status < 200 || status > 299)
    {
        partial->getFile().deleteFile();
        target.deleteFile();
        controller->Log("Error downloading (" + juce::String(status) + "): " + path, true);
    }
    else if (!partial->overwriteTargetFileWithTemporary())
    {
        partial->getFile().deleteFile();
        controller->Log("Error downloading: " + path, true);
    }
    else
    {
        controller->Log("Downloaded: " + path);
        if (target.getFileExtension().equalsIgnoreCase(".zip"))
        {
            const juce::String error = UnpackZip(target, target.getParentDirectory(), kMaxUnpackedBytes);
            if (error.isNotEmpty())
                controller->Log("Error unpacking " + path + ": " + error, true);
            // The archive is removed whether or not it unpacked; a failure is only logged.
            target.deleteFile();
        }
    }
    // Comes after renaming and unpacking, so a caller that sees the command finished does not meet
    // a half-unpacked archive.
    Finish();
}
