#pragma once

#include "app/TrackingSettings.h"

#include <map>
#include <string>

class FileTree;
struct StateTextNode;

// The preferences file "Preferences/tonvik 3.txt": the tracking front end's
// values, the MIDI channel of each string, the feature switches of the
// settings map and the editor's window size, as state text.
class PreferencesFile
{
public:
    static constexpr const char* kFolder = "Preferences";
    static constexpr const char* kFileName = "tonvik 3.txt";

    // The text of the file, pretty-printed with line feeds.
    static std::string Render(const TrackingSettings& tracking, const std::map<std::string, std::string>& settings,
                              int windowWidth, int windowHeight);

    // Applies the entries of a parsed file (the outer entry; its name and type
    // play no part) to the values; keys it does not hold are left alone. The
    // switches "stratum amp", "networking" and "sampler" are on ("enabled")
    // whatever their value, except networking reading "disabled": off.
    static void Apply(const StateTextNode& root, TrackingSettings& tracking,
                      std::map<std::string, std::string>& settings, int& windowWidth, int& windowHeight);

    // Reads the file from the "Preferences" folder tree and applies it;
    // false, with nothing changed, when it cannot be read or holds no entry.
    static bool Read(FileTree& preferences, TrackingSettings& tracking, std::map<std::string, std::string>& settings,
                     int& windowWidth, int& windowHeight);

    // Writes the text as "Preferences/tonvik 3.txt" of the user data folder,
    // replacing the file (line ends as "\r\n", through a temporary file so a
    // failed write keeps the old file). Returns an error text, empty on
    // success.
    static std::string Write(const std::string& text);

    // Whether the file asks for the eight-channel input: its "forcehex" value,
    // read as the controller reads it, is not empty. The processor factory
    // asks this before the controller exists.
    static bool ForcesHexInput();

    // A window size is kept in the file only inside these bounds.
    static bool IsWritableWindow(int width, int height)
    {
        return width >= 201 && width <= 2999 && height >= 201 && height <= 1999;
    }
};
