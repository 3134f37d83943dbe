#pragma once

// For the tests of a patch's resource folder: Debian's ZynReverb listed as a
// scanned VST2 plug-in (its module reads "plugin <host>.bin" from the folder
// the patch reader gives it), the forged plain-text patch whose name climbs
// out of its folder, and a watch that sees every open of a file in a folder.
#include "ControllerTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <string>

namespace apptest
{
inline const char* const kZynReverb = "/usr/lib/vst/ZynReverb.so";

// Lists ZynReverb in the "Plugins" folder as the scanner writes it and
// rebuilds the controller's catalogue; false when it is not installed.
inline bool ListZynReverb(TonvikInterface& controller)
{
    if (!juce::File(kZynReverb).existsAsFile())
        return false;
    juce::VSTPluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, kZynReverb);
    if (types.size() != 1)
        return false;
    const juce::File file = DataFolder().getChildFile("Plugins/VST_ZynReverb.txt");
    file.getParentDirectory().createDirectory();
    if (!file.replaceWithText(types[0]->createXml()->toString()))
        return false;
    controller.ScanForPlugins(false, false, "");
    return true;
}

// The committed patch "../outside": ZynReverb in host 13 with its state in
// the resource entry "plugin 13.bin".
inline std::string EscapingPatchText()
{
    return juce::File(TONVIK_SOURCE_DIR)
        .getChildFile("tests/app/fixtures/escaping-name.patch")
        .loadFileAsString()
        .toStdString();
}

// Counts opens of files in one folder (inotify), from construction on.
class FolderOpenWatch
{
public:
    explicit FolderOpenWatch(const juce::File& folder) : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd >= 0)
            watch = inotify_add_watch(fd, folder.getFullPathName().toRawUTF8(), IN_OPEN);
    }
    ~FolderOpenWatch()
    {
        if (fd >= 0)
            close(fd);
    }
    bool IsWatching() const { return fd >= 0 && watch >= 0; }

    // Opens of the named file seen so far.
    int Opens(const std::string& name)
    {
        alignas(inotify_event) char buffer[16384];
        for (;;)
        {
            const ssize_t got = read(fd, buffer, sizeof(buffer));
            if (got <= 0)
                break;
            for (ssize_t at = 0; at < got;)
            {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && name == event->name)
                    ++opens;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opens;
    }

private:
    int fd = -1;
    int watch = -1;
    int opens = 0;
};
} // namespace apptest
