/*
 * Picks a host for a plug-in description by trying sources in a fixed order: the exact family
 * name, a few known identifiers, then the format, and at the end the outside plug-in path. The
 * first source that claims the description decides, even when it fails, except for a skin that
 * names no plug-in, which falls through. Failures come back as a null host, and the reasons travel
 * in the caller's error string. Both public makers finish in WithParameterRecords, so a module
 * host has its saved records before the caller sees it.
 */
#include "framework/ModuleFactory.h"

#include "core/StateTextNode.h"
#include "engine/OndrelEngine.h"
#include "framework/CreateVST.h"
#include "framework/ExternalVSTProcessor.h"
#include "framework/HostProcessorFamily.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleFactoryEffects.h"
#include "framework/ModuleFactoryMedia.h"
#include "framework/ModuleHostProcessor.h"
#include "framework/MotherFileTree.h"
#include "framework/SafeLoadPolicy.h"

#include <climits>
#include <cstring>

namespace
{
void LogRefusal(ModuleAPI& api, const juce::String& text)
{
    api.LogText(text.toRawUTF8(), true);
}

// The identifier need not be an absolute path, which the plain File constructor expects, so the
// unchecked one is used. The extension test ignores case: "Piano.SFZ" counts as "sfz".
bool HasExtension(const juce::String& identifier, const char* extension)
{
    return juce::File::createFileWithoutCheckingPath(identifier).hasFileExtension(extension);
}

// The forms with a slash catch a file inside a folder named like a bank, so
// "/banks/Piano.sfz/a.wav" counts although its own extension is wav.
bool IsSampleBankPath(const juce::String& identifier)
{
    return identifier.contains(".caf/") || HasExtension(identifier, "caf") || identifier.contains(".sfz/") ||
           HasExtension(identifier, "sfz");
}

juce::String FileNameOf(const juce::String& identifier)
{
    return juce::File::createFileWithoutCheckingPath(identifier).getFileName();
}

// A host from a maker, or null with the not-available message.
std::unique_ptr<VSTHostProcessor> OrNotAvailable(std::unique_ptr<VSTHostProcessor> host, const juce::String& name,
                                                 juce::String& error)
{
    // Error is written only on failure; a host that was made leaves the caller's text as it is.
    if (host == nullptr)
        error = ModuleNotAvailableMessage(name);
    return host;
}

// The row's maker must not be null; both callers test it before they come here.
std::unique_ptr<VSTHostProcessor> MakeFamilyHost(const HostFamilyRow& row, ModuleAPI& api, OndrelEngine& engine,
                                                 PluginHostID host, const LoadData& data)
{
    const HostArguments arguments{api, engine, host.host, data, row};
    return row.maker(arguments);
}

// The plug-in's name as the skin file gives it: the token after the first,
// when that is ":", without one pair of enclosing quotes. False when the
// second token is not ":".
bool ReadSkinnedPluginName(const ByteBuffer& text, juce::String& name)
{
    // The tokens skin, : and "Lead" give the name Lead. When nothing follows the colon the name
    // becomes empty and the answer is still true; on false the name is left untouched.
    StateTextParser parser(reinterpret_cast<const char*>(text.data), text.size);
    if (parser.NextToken() == nullptr)
        return false;
    const char* colon = parser.NextToken();
    if (colon == nullptr || std::strcmp(colon, ":") != 0)
        return false;
    const char* token = parser.NextToken();
    juce::String value = token != nullptr ? juce::String::fromUTF8(token) : juce::String();
    // A lone quote character both starts and ends with a quote; the length test keeps it from
    // being taken for a pair.
    if (value.length() >= 2 && value.startsWithChar('"') && value.endsWithChar('"'))
        value = value.substring(1, value.length() - 1);
    name = value;
    return true;
}

// A null host alone could not tell a failed skin from one that names no plug-in, so the outcomes
// get values of their own. Done covers success and failure alike.
enum class SkinResult
{
    Done,         // result or error set
    OutsidePlugin // no plug-in named: go on as an outside plug-in
};

SkinResult LoadSkin(ModuleAPI& api, OndrelEngine& engine, const juce::PluginDescription& description,
                    const LoadData& data, PluginHostID host, juce::String& error,
                    std::unique_ptr<VSTHostProcessor>& result)
{
    const juce::String identifier = description.fileOrIdentifier;
    juce::File skinFile;
    // The location is checked before the skin is read, so an identifier that does not resolve
    // never reaches ReadFile.
    if (!ResolveSkinFile(identifier, skinFile))
    {
        LogRefusal(api, "Refused to load a skin from outside the Skins folder: " + identifier);
        error = "Error loading skin file";
        return SkinResult::Done;
    }
    ByteBuffer text;
    MotherFileTree dataFolder;
    // ReadFile answers with text when it fails, so an empty answer means the bytes are there.
    if (dataFolder.ReadFile(identifier, text).isNotEmpty())
    {
        error = "Error loading skin file";
        return SkinResult::Done;
    }
    juce::String pluginName;
    if (!ReadSkinnedPluginName(text, pluginName))
        return SkinResult::OutsidePlugin;

    juce::PluginDescription found;
    // Kind 1 is searched first: a name present in both lists resolves to the kind 1 entry, and
    // kind 0 is asked only when that lookup fails.
    if (!engine.FindPlugin(1, pluginName, found) && !engine.FindPlugin(0, pluginName, found))
    {
        error = "This patch could not be loaded, since " + pluginName.toUpperCase() + " has not been installed.";
        return SkinResult::Done;
    }
    // The check is on the plug-in that was found, not on the skin entry.
    if (!CanHostOutsidePlugins(found, error))
        return SkinResult::Done;

    juce::String formatError;
    bool ran = false;
    // The instance is made from found, while the name and the trimmed identifier passed along are
    // those of the skin entry.
    result = CreateExternalProcessorOnMessageThread(api, engine, found, description.name.toStdString(),
                                                    identifier.trim().toStdString(),
                                                    found.manufacturerName.toStdString(), data, host, formatError, ran);
    if (result == nullptr)
        error = "Could not find skinned plugin: " + found.fileOrIdentifier;
    return SkinResult::Done;
}

// Tries CreateVST first and a direct instance second. Both depend on the scanned-list test, so
// that test must stay in front of them.
std::unique_ptr<VSTHostProcessor> LoadOutsidePlugin(ModuleAPI& api, OndrelEngine& engine,
                                                    const juce::PluginDescription& description, const LoadData& data,
                                                    PluginHostID host, juce::String& error)
{
    std::unique_ptr<VSTHostProcessor> result;
    if (!IsScannedPlugin(engine, description))
    {
        LogRefusal(api, "Refused to load a plug-in that is not in the scanned plug-in list: " +
                            description.fileOrIdentifier);
        error = "The plug-in \"" + PluginNameOrIdentifier(description) +
                "\" is not in the scanned plug-in list: scan for plug-ins, then load it again.";
    }
    else
    {
        result = CreateVST(api, engine, description, data, host, error);
        // The word "synchronous" in the error text decides whether the second route is tried, so a
        // change of that wording would switch the retry off. Other failures keep their text and go
        // on to the end.
        if (result == nullptr && error.contains("synchronous"))
        {
            // The retry's answer replaces the refusal: empty when the instance
            // comes, so the loaded plug-in is not taken for a failure.
            std::unique_ptr<juce::AudioPluginInstance> instance = CreatePluginInstance(engine, description, error);
            if (instance != nullptr)
                result = std::make_unique<ExternalVSTProcessor>(api, engine, host.host, instance, std::string(),
                                                                std::string(),
                                                                description.manufacturerName.toStdString(), data);
        }
    }
    if (result != nullptr)
        return result;
    // A fallback text goes in first, so the sandbox sentence follows a reason. Could not load
    // "Lead" gets a full stop before the sentence is added; the scan refusal already ends in one
    // and gets none.
    if (error.isEmpty())
        error = "Could not load \"" + PluginNameOrIdentifier(description) + "\"";
    if (api.IsSandboxed())
        error += juce::String(error.endsWithChar('.') ? "" : ".") +
                 " The sandboxed edition keeps plug-ins from reaching the file system; to use this plug-in, "
                 "install the edition without sandbox.";
    return nullptr;
}

std::unique_ptr<VSTHostProcessor> LoadBuiltIn(ModuleAPI& api, const juce::String& identifier, const LoadData& data,
                                              PluginHostID host, juce::String& error)
{
    if (identifier == "Cabinet")
        return OrNotAvailable(MakeCabinetHost(api, host.host, data), "Cabinet", error);
    // An absolute path to a missing file falls through: its separators make the number parse fail,
    // so it ends in the not-available message.
    if (juce::File::isAbsolutePath(identifier))
    {
        const juce::File impulse(identifier);
        if (impulse.existsAsFile())
            return OrNotAvailable(MakeCabinetFromFileHost(api, host.host, impulse), "Cabinet", error);
    }
    int n = 0;
    uint64_t id = 0;
    // Both numbers must be non-zero. "1_42" makes the numbered cabinet with seed 42 and "100_7"
    // the reverb, while "2_5", or a bare "1" whose id is 0, falls to the message below.
    if (ParseNumberedIdentifier(identifier, n, id) && n != 0 && id != 0)
    {
        if (n == 1)
            return OrNotAvailable(MakeNumberedCabinetHost(api, host.host, id), identifier, error);
        // The id only has to be non-zero here: the reverb is restored from data and does not
        // receive it.
        if (n == 100)
            return OrNotAvailable(MakeReverbHost(api, host.host, data), identifier, error);
    }
    error = ModuleNotAvailableMessage(identifier);
    return nullptr;
}
} // namespace

juce::String ModuleNotAvailableMessage(const juce::String& name)
{
    return "The " + name + " module isn't available yet.";
}

namespace
{
// Leading decimal digits as a 64-bit word. The seed after the "_" wraps the
// way a 64-bit integer does, so a seed saved from a negative number comes back
// with its bits intact; a count that does not fit an int saturates instead.
uint64_t LeadingDigits(juce::String::CharPointerType p, bool& overflowed)
{
    // The caller lets only the digits 0 to 9 and "_" through, so the loop ends at an underscore or
    // at the end of the text. No digits at all give 0.
    uint64_t value = 0;
    overflowed = false;
    for (; p.isDigit(); ++p)
    {
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        // Tested before the multiplication, since the wrapped result could not show the overflow.
        // With value 1844674407370955161, a next digit of 5 gives exactly UINT64_MAX and passes,
        // while 6 sets the flag.
        if (value > (UINT64_MAX - digit) / 10)
            overflowed = true;
        value = value * 10 + digit;
    }
    return value;
}
} // namespace

// On false, n and id are left as they were. Each number stops at an underscore: "12_34_56" gives
// 12 and 34, "_5" gives 0 and 5, and "7" gives 7 and 0.
bool ParseNumberedIdentifier(const juce::String& identifier, int& n, uint64_t& id)
{
    if (identifier.isEmpty() || !identifier.containsOnly("0123456789_"))
        return false;
    bool overflowed = false;
    const uint64_t count = LeadingDigits(identifier.getCharPointer(), overflowed);
    // The flag is needed besides the range test: 18446744073709551617 wraps to 1, which would
    // otherwise pass for a real count of 1 and select the numbered cabinet.
    n = (overflowed || count > static_cast<uint64_t>(INT_MAX)) ? INT_MAX : static_cast<int>(count);
    const int underscore = identifier.indexOfChar('_');
    id = underscore < 0 ? 0 : LeadingDigits((identifier.getCharPointer() + (underscore + 1)), overflowed);
    return true;
}

namespace
{
std::unique_ptr<VSTHostProcessor> MakeByName(ModuleAPI& api, const juce::String& name, const LoadData& data,
                                             OndrelEngine& engine, PluginHostID host)
{
    // Null stands both for an unknown name and for a row without a maker; MakeForDescription looks
    // the row up again to tell them apart.
    const HostFamilyRow* row = FindHostFamilyRow(name, true);
    if (row == nullptr || row->maker == nullptr)
        return nullptr;
    return MakeFamilyHost(*row, api, engine, host, data);
}

std::unique_ptr<VSTHostProcessor> MakeForDescription(ModuleAPI& api, OndrelEngine& engine,
                                                     const juce::PluginDescription& description, const LoadData& data,
                                                     PluginHostID host, juce::String& error)
{
    const juce::String identifier = description.fileOrIdentifier;
    // Family names come before the other tests, so a row's name wins whatever format the
    // description carries.
    if (auto made = MakeByName(api, identifier, data, engine, host))
        return made;
    // MakeByName does not touch error, so text found here came in with the call.
    if (error.isNotEmpty())
        return nullptr;

    // A module of the family that is not part of this build.
    if (FindHostFamilyRow(identifier, true) != nullptr)
    {
        error = ModuleNotAvailableMessage(identifier);
        return nullptr;
    }

    // By identifier.
    if (identifier == "Reverb")
        return OrNotAvailable(MakeReverbHost(api, host.host, data), "Reverb", error);
    if (identifier == "Corpler")
        return OrNotAvailable(MakeSamplerHost(api, engine, host.host, "Corpler", "Corpler", juce::String(), data),
                              "Corpler", error);
    // An exact match has already returned above, so this second lookup, with false for true, sees
    // only names the first one did not find. "Reverb" and "Corpler" are taken before it.
    if (const HostFamilyRow* row = FindHostFamilyRow(identifier, false))
    {
        if (row->maker == nullptr)
        {
            error = ModuleNotAvailableMessage(identifier);
            return nullptr;
        }
        return MakeFamilyHost(*row, api, engine, host, data);
    }

    // By plug-in format.
    const juce::String format = description.pluginFormatName;
    if (format == "Velmar")
    {
        if (identifier.isEmpty())
            return nullptr;
        juce::File library;
        // The host below is given the file this call resolves, not the raw identifier, so the
        // folder rule holds for what is loaded.
        if (!ResolveModuleLibrary(identifier, library))
        {
            LogRefusal(api, "Refused to load a module library from outside the module library folder: " + identifier);
            error = "The module library \"" + identifier + "\" was not loaded: module libraries are only loaded from " +
                    GetModuleLibraryFolder().getFullPathName();
            return nullptr;
        }
        return std::make_unique<ModuleHostProcessor>(api, library, host.host, &data);
    }
    // This stands before the remaining format tests, so an absolute path ending in .sfz goes to
    // the sampler even under "Built-in", where LoadBuiltIn would take it for an impulse file. The
    // two named formats are exempt and go on.
    if (format != "NHX" && format != "EQX" && juce::File::isAbsolutePath(identifier) && IsSampleBankPath(identifier))
        return OrNotAvailable(
            MakeSamplerHost(api, engine, host.host, identifier, FileNameOf(identifier), identifier, data), "Corpler",
            error);
    // No path test here: a relative identifier, which the branch above lets pass, still reaches
    // the sampler under this format.
    if (format == "SFZ")
        return OrNotAvailable(
            MakeSamplerHost(api, engine, host.host, identifier, FileNameOf(identifier), identifier, data), "Corpler",
            error);
    if (format == "LOOP")
        return OrNotAvailable(MakeLoopHost(api, engine, host.host, identifier, FileNameOf(identifier), identifier),
                              "Backing Loop", error);
    if (format == "instrument")
        return OrNotAvailable(MakeSampleInstrumentHost(api, engine, host.host, FileNameOf(identifier), identifier),
                              "Corpler", error);
    if (format == "Reverb")
        return OrNotAvailable(MakeReverbHost(api, host.host, data), "Reverb", error);
    if (format == "Built-in")
        return LoadBuiltIn(api, identifier, data, host, error);

    if (format == "Skin")
    {
        std::unique_ptr<VSTHostProcessor> skinned;
        if (LoadSkin(api, engine, description, data, host, error, skinned) == SkinResult::Done)
            return skinned;
    }
    // Formats no branch has claimed end here too, and so have to pass the scanned-list test.
    return LoadOutsidePlugin(api, engine, description, data, host, error);
}

// A module host made for a block gets the parameter records the block keeps
// (those of a module without state text of its own) before anyone runs it.
std::unique_ptr<VSTHostProcessor> WithParameterRecords(std::unique_ptr<VSTHostProcessor> made, const LoadData& data)
{
    // A null host or one of another type fails the cast and is handed on unchanged, so callers
    // need no test of their own.
    if (auto* moduleHost = dynamic_cast<ModuleHostProcessor*>(made.get()))
        moduleHost->RestoreParameterRecords(data);
    return made;
}
} // namespace

std::unique_ptr<VSTHostProcessor> CreateModuleProcessorByName(ModuleAPI& api, const juce::String& name,
                                                              const LoadData& data, OndrelEngine& engine,
                                                              PluginHostID host)
{
    return WithParameterRecords(MakeByName(api, name, data, engine, host), data);
}

std::unique_ptr<VSTHostProcessor> CreateProcessorForDescription(ModuleAPI& api, OndrelEngine& engine,
                                                                const juce::PluginDescription& description,
                                                                const LoadData& data, PluginHostID host,
                                                                juce::String& error)
{
    return WithParameterRecords(MakeForDescription(api, engine, description, data, host, error), data);
}
