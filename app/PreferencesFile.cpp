#include "app/PreferencesFile.h"

#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "framework/FileTree.h"
#include "framework/UserDataFiles.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace
{
// A value text read as a base-10 integer: leading blanks, a sign and digits;
// 0 when there are no digits or the number does not fit 32 bits.
int32_t ParseInteger(const std::string& text)
{
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE || value > INT32_MAX || value < INT32_MIN)
        return 0;
    return static_cast<int32_t>(value);
}

// A value text read as a decimal number; 0 when nothing reads as one.
double ParseNumber(const std::string& text)
{
    size_t used = 0;
    const double value = ParseStateNumber(text.c_str(), &used);
    if (used == 0 || !std::isfinite(value))
        return 0.0;
    return value;
}

// The entry's single value, or null when it has none or several.
const StateTextNode* SingleValue(const StateTextNode& entry)
{
    return entry.childCount == 1 ? entry.Child(0) : nullptr;
}

// The entry's single value when that is a list of exactly n elements.
const StateTextNode* ListOf(const StateTextNode& entry, int n)
{
    const StateTextNode* value = SingleValue(entry);
    return value != nullptr && value->kind == 'a' && value->childCount == n ? value : nullptr;
}

} // namespace

std::string PreferencesFile::Render(const TrackingSettings& tracking,
                                    const std::map<std::string, std::string>& settings, int windowWidth,
                                    int windowHeight)
{
    const auto setting = [&settings](const char* key) -> std::string {
        const auto found = settings.find(key);
        return found != settings.end() ? found->second : std::string();
    };

    ByteBuffer writer;
    writer.WriteKeyText("tonvik 3 : ", "Tonvik 3", true);
    writer.WriteKeyText("{", "", true);
    // Rounded half up; a gain outside the int range (never set by the program)
    // is held at its ends rather than overflowing.
    const double gain = std::floor(static_cast<double>(tracking.inputGain) + 0.5);
    const double heldGain = std::isfinite(gain) ? std::min(std::max(gain, double{INT32_MIN}), double{INT32_MAX}) : 0.0;
    writer.WriteKeyInt("input gain : ", static_cast<int32_t>(heldGain), true);
    writer.WriteKeyFloat("gate : ", tracking.gate, true);
    writer.WriteKeyFloat("dynamics : ", tracking.dynamics, true);

    for (const char* key : {"threading", "forcehex"})
    {
        const std::string value = setting(key);
        if (!value.empty())
            writer.WriteKeyText((std::string(key) + " : ").c_str(), value.c_str(), true);
    }
    // The three switches are on or off: whatever text turned one on (a
    // hand-edited file, a folder taken from the directories file), it is
    // written as "enabled". Networking that reads "disabled" is off.
    const auto writeSwitch = [&writer](const char* key, bool on) {
        if (on)
            writer.WriteKeyText((std::string(key) + " : ").c_str(), "enabled", true);
    };
    const std::string networking = setting("networking");
    writeSwitch("stratum amp", !setting("stratum amp").empty());
    writeSwitch("networking", !networking.empty() && networking != "disabled");
    writeSwitch("sampler", !setting("sampler").empty());

    std::string channels = "[";
    for (int i = 0; i < TrackingSettings::kStrings; ++i)
    {
        if (i > 0)
            channels += ",";
        channels += std::to_string(tracking.stringChannels[i]);
    }
    channels += "]";
    writer.WriteKeyText("string channels : ", channels.c_str(), true);

    if (IsWritableWindow(windowWidth, windowHeight))
    {
        const std::string window = "[" + std::to_string(windowWidth) + ", " + std::to_string(windowHeight) + "]";
        writer.WriteKeyText("window : ", window.c_str(), true);
    }
    writer.WriteKeyText("}", "", true);
    return writer.ToIndentedText();
}

void PreferencesFile::Apply(const StateTextNode& root, TrackingSettings& tracking,
                            std::map<std::string, std::string>& settings, int& windowWidth, int& windowHeight)
{
    for (int32_t i = 0; i < root.childCount; ++i)
    {
        const StateTextNode& entry = *root.Child(i);
        const std::string& key = entry.name;
        const StateTextNode* value = SingleValue(entry);

        if (key == "mode" || key == "noise floor")
            continue;
        if (key == "gate" || key == "dynamics")
        {
            const float number = value != nullptr ? static_cast<float>(ParseNumber(value->name)) : 0.0f;
            (key == "gate" ? tracking.gate : tracking.dynamics) = number;
        }
        else if (key == "input gain")
        {
            tracking.inputGain = value != nullptr ? static_cast<float>(ParseInteger(value->name)) : 0.0f;
        }
        else if (key == "threading" || key == "forcehex")
        {
            settings[key] = value != nullptr ? value->GetText(true) : std::string();
        }
        else if (key == "networking" && value != nullptr && value->GetText(true) == "disabled")
        {
            settings.erase(key);
        }
        else if (key == "stratum amp" || key == "networking" || key == "sampler")
        {
            settings[key] = "enabled";
        }
        else if (key == "string channels")
        {
            if (const StateTextNode* list = ListOf(entry, TrackingSettings::kStrings))
                for (int s = 0; s < TrackingSettings::kStrings; ++s)
                    tracking.stringChannels[s] = ParseInteger(list->Child(s)->name);
        }
        else if (const StateTextNode* list = ListOf(entry, 2))
        {
            // "window", or any other key holding two numbers. A size that is
            // not positive could not make a window and is ignored as well.
            const int64_t w = ParseInteger(list->Child(0)->name);
            const int64_t h = ParseInteger(list->Child(1)->name);
            if (w > 0 && h > 0 && h <= 1999 && w <= 2999 && w * h > 40000)
            {
                windowWidth = static_cast<int>(w);
                windowHeight = static_cast<int>(h);
            }
        }
    }
}

bool PreferencesFile::Read(FileTree& preferences, TrackingSettings& tracking,
                           std::map<std::string, std::string>& settings, int& windowWidth, int& windowHeight)
{
    ByteBuffer bytes;
    if (preferences.ReadFile(kFileName, bytes).isNotEmpty())
        return false;
    const auto root = StateTextParser::Parse(reinterpret_cast<const char*>(bytes.data), bytes.size);
    if (root == nullptr)
        return false;
    Apply(*root, tracking, settings, windowWidth, windowHeight);
    return true;
}

std::string PreferencesFile::Write(const std::string& text)
{
    const juce::String name = juce::String(kFolder) + "/" + kFileName;
    return WriteTextFile(name, juce::String::fromUTF8(text.c_str()), true).toStdString();
}

bool PreferencesFile::ForcesHexInput()
{
    TrackingSettings tracking;
    std::map<std::string, std::string> settings;
    int width = 0, height = 0;
    const auto preferences = OpenFileTree(kFolder, false, true);
    if (preferences == nullptr || !preferences->IsValid())
        return false;
    Read(*preferences, tracking, settings, width, height);
    const auto found = settings.find("forcehex");
    return found != settings.end() && !found->second.empty();
}
