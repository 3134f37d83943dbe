/*
 * Runs a plug-in scan in a child process and also holds the code that examines a single plug-in
 * file. The thread starts the child, watches it until it ends, is stopped or runs out of time, and
 * then raises the done flag. Results come back through status files on disk, so a plug-in that
 * crashes takes down only the child. For one file the order is fixed: create an empty status file,
 * open the plug-in, then replace the empty file with the description.
 */
#include "io/PluginScanner.h"

#include "framework/MessageThreadCall.h"
#include "io/PluginScanFiles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <exception>

PluginScanner::PluginScanner() : juce::Thread("Plugin scanner thread")
{
}

PluginScanner::~PluginScanner()
{
    signalThreadShouldExit();
    // Gives run() up to five seconds to notice the signal, kill the child and return, since it
    // uses this object's members.
    stopThread(5000);
}

void PluginScanner::StartScan(bool, bool, const std::string& scanFolder)
{
    // Set before the thread starts, so run() can read it without a lock.
    folder = scanFolder;
    startThread();
}

juce::StringArray PluginScanner::MakeChildArguments() const
{
    juce::StringArray arguments{program.getFullPathName(), "scan"};
    if (!folder.empty())
        arguments.add(juce::String::fromUTF8(folder.c_str()));
    return arguments;
}

void PluginScanner::run()
{
    juce::ChildProcess child;
    // The child's output is not needed: the results are its status files. Not
    // capturing it also means a chatty child never blocks on a full pipe.
    if (program.existsAsFile() && child.start(MakeChildArguments(), 0))
    {
        Log("Scanning for plugins... Please wait...");
        const auto started = juce::Time::getMillisecondCounter();
        while (child.isRunning())
        {
            // Unsigned subtraction stays right when the millisecond counter wraps: from 4294967000
            // to 200 it gives 496.
            if (stopRequested.load() || threadShouldExit() ||
                juce::Time::getMillisecondCounter() - started > static_cast<juce::uint32>(timeLimitMs))
            {
                child.kill();
                break;
            }
            wait(50);
        }
        child.getExitCode();
    }
    // Reached also when the program is missing or the child did not start, so whoever waits for
    // the end is never left hanging.
    done.store(true, std::memory_order_release);
}

juce::PluginDescription FindVST3PluginTypes(const juce::String& path, juce::String* failure)
{
    juce::PluginDescription found;
    try
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> results;
        format.findAllTypesForFile(results, path);
        // Only the first type in the file is used. With none, or after an exception, the
        // description stays empty, which the caller takes as not found.
        if (!results.isEmpty())
            found = *results[0];
    }
    catch (const std::exception& thrown)
    {
        if (failure != nullptr)
            *failure = juce::String::fromUTF8(thrown.what());
    }
    return found;
}

void PluginScanner::ScanNextFileImmedaite(const juce::String& identifier, const juce::String& path)
{
    const juce::File statusFile = GetPluginsDataDirectory().getChildFile(identifier + ".txt");
    if (!IsOwnProductPlugin(path))
    {
        if (statusFile.existsAsFile())
            Log((statusFile.loadFileAsString().length() > 4 ? "Already verified: " : "Already failed: ") + identifier);
        else if (const juce::Result marked = statusFile.create(); marked.failed()) // the crash marker
        {
            // Without its marker a plug-in that crashes the scan would crash
            // every later scan again: it is not opened.
            Log("... Error: " + path + " was not opened: its status file " + statusFile.getFullPathName() +
                " could not be written (" + marked.getErrorMessage() + ")");
            return;
        }
    }

    juce::OwnedArray<juce::PluginDescription> results;
    // The underscore keeps the formats apart: "VST3_Foo" does not begin with "VST_".
    if (identifier.startsWith("VST_"))
    {
        try
        {
            juce::VSTPluginFormat format;
            format.findAllTypesForFile(results, path);
        }
        catch (const std::exception& thrown)
        {
            Log("... Error: " + path + " threw while it was listed: " + juce::String::fromUTF8(thrown.what()));
        }
    }
    else if (identifier.startsWith("VST3_"))
    {
        juce::PluginDescription description;
        juce::String failure;
        // The exception is caught inside FindVST3PluginTypes and comes back as text, so it does
        // not have to cross from the main thread to this one. The locals are captured by reference
        // and read right afterwards, which relies on this call waiting.
        waitForExecutionOnMainThread([&] { description = FindVST3PluginTypes(path, &failure); });
        if (failure.isNotEmpty())
            Log("... Error: " + path + " threw while it was listed: " + failure);
        if (description.fileOrIdentifier.isNotEmpty())
            results.add(new juce::PluginDescription(description));
    }

    // A marker created above stays empty on this path, and that is how later scans recognise a
    // failed plug-in.
    if (results.isEmpty())
    {
        Log("... Error: " + path + " could not be opened. Are you sure it's correctly installed?");
        return;
    }
    for (const auto* description : results)
    {
        Log("Found: " + description->name);
        const juce::String text = description->createXml()->toString();
        // The new text is written only if the old file could be deleted; either failure is logged
        // and the loop goes on.
        if (text.isNotEmpty() && !(statusFile.deleteFile() && statusFile.replaceWithText(text, false, false, "\n")))
            Log("... Error: the status file " + statusFile.getFullPathName() + " could not be written");
    }
}
