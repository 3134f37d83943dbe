/*
 * Turns the small settings files into settings, a panel style and a display choice. Read yields
 * the parsed tree, which is then passed to the function for that kind of file. Each of them checks
 * the outer type word first, so a file of another type returns false and leaves the caller's
 * values untouched.
 */
#include "app/SettingsFiles.h"

#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "framework/FileTree.h"

#include <juce_core/juce_core.h>

#include <cmath>

std::unique_ptr<StateTextNode> SettingsFiles::Read(FileTree& preferences, const std::string& fileName)
{
    ByteBuffer bytes;
    if (preferences.ReadFile(juce::String::fromUTF8(fileName.c_str()), bytes).isNotEmpty())
        return nullptr;
    return StateTextParser::Parse(reinterpret_cast<const char*>(bytes.data), bytes.size);
}

bool SettingsFiles::ApplyDirectories(const StateTextNode& root, std::map<std::string, std::string>& settings)
{
    if (root.value != "Directories")
        return false;
    for (int32_t i = 0; i < root.childCount; ++i)
    {
        const StateTextNode& entry = *root.Child(i);
        // One value that is not a list; a list, or no value or several, is "".
        const StateTextNode* value = entry.childCount == 1 ? entry.Child(0) : nullptr;
        // A name that occurs twice keeps its last value, and settings the file does not name stay
        // as they were.
        settings[entry.name] = value != nullptr && value->kind != 'a' ? value->GetText(true) : std::string();
    }
    return true;
}

Canvas2::Style SettingsFiles::DefaultDepth()
{
    return Canvas2::Style{};
}

Canvas2::Style SettingsFiles::FlatDepth()
{
    Canvas2::Style style;
    style.flat = 1;
    style.firstLevel = 0.5f;
    style.labelColor = 0.4f;
    style.backgroundColor = 0.15f;
    style.knobTextColor = 0.5f;
    style.bodyColor = 0.4f;
    return style;
}

bool SettingsFiles::ApplyStyle(const StateTextNode& root, Canvas2::Style& style)
{
    if (root.value != "Style")
        return false;
    for (int32_t i = 0; i < root.childCount; ++i)
    {
        const StateTextNode& entry = *root.Child(i);
        const StateTextNode* value = entry.childCount == 1 ? entry.Child(0) : nullptr;
        if (entry.name == "depth")
        {
            if (value == nullptr)
                continue;
            // A preset replaces the whole style, scale included, so order matters: scale 2
            // followed by a depth preset ends at 1.0, while the reverse order ends at 2.0.
            if (value->name == "default")
                style = SettingsFiles::DefaultDepth();
            else if (value->name == "flat")
                style = SettingsFiles::FlatDepth();
        }
        else if (entry.name == "scale")
        {
            double scale = 0.0;
            if (value != nullptr)
            {
                size_t used = 0;
                scale = ParseStateNumber(value->name.c_str(), &used);
                if (used == 0 || !std::isfinite(scale))
                    scale = 0.0;
            }
            // Text without a number, an infinite value and a missing value all arrive here as 0
            // and give 1.0. Small values are not raised to the limit: 0.49 gives 1.0, while 0.5
            // stays 0.5. There is no upper limit.
            style.scale = scale < 0.5 ? 1.0f : static_cast<float>(scale);
        }
    }
    return true;
}

bool SettingsFiles::UsesUdpDisplay(const StateTextNode& root, const std::string& productName)
{
    if (root.value != "Server")
        return false;
    const std::string remote = " Remote";
    // The length test must come first: for a shorter name the unsigned subtraction would wrap
    // round and compare would throw.
    if (productName.size() >= remote.size() &&
        productName.compare(productName.size() - remote.size(), remote.size(), remote) == 0)
        return false;
    for (int32_t i = 0; i < root.childCount; ++i)
        if (root.Child(i)->name == "name")
            return true;
    return false;
}

bool SettingsFiles::ApplyServices(const StateTextNode& root, std::map<std::string, std::string>& settings)
{
    if (root.value != "Services")
        return false;
    std::string address = root.GetValue("address", true);
    if (!address.empty() && address.find("://") == std::string::npos)
        address = "https://" + address;
    if (address.rfind("https://", 0) != 0 && address.rfind("http://", 0) != 0)
        address.clear();
    // Stored even when empty, so a rejected address also replaces an earlier value and the
    // function still returns true.
    settings["serveraddress"] = address;
    return true;
}
