/*
 * Reads one load text into a request by trying the forms in a fixed order and returning at the
 * first match, so an earlier test hides the later ones. A sample bank's group is cut off before
 * the tests, which then see the shorter text. Extensions come first, then the effect list for a
 * skin, then prefixes and numbers, and both engine lists last. Read makes no module: the caller
 * gets a description, perhaps a state text, and an error for a text that cannot be loaded.
 */
#include "app/ChainEntryRequest.h"

#include "engine/OndrelEngine.h"
#include "framework/ModuleFactory.h"

#include <cstdint>

namespace
{
constexpr int kInstrumentList = 0;
constexpr int kEffectList = 1;

juce::String Quoted(const juce::String& text)
{
    return "\"" + text + "\"";
}

// "a.sfz/b" splits at its first ".sfz/" (".exs/" first): the bank name with
// the extension in lower case, and the group after it.
bool SplitGroup(const juce::String& name, const char* extension, juce::String& bank, juce::String& group)
{
    const juce::String marker = juce::String(extension) + "/";
    const int at = name.indexOfIgnoreCase(marker);
    // Without a marker, bank and group stay as they were, so Read can reuse them for its second
    // try. "a.sfz/" does split, with an empty group.
    if (at < 0)
        return false;
    bank = name.substring(0, at) + extension;
    group = name.substring(at + marker.length());
    return true;
}

juce::PluginDescription Describe(const juce::String& format, const juce::String& identifier)
{
    juce::PluginDescription description;
    description.pluginFormatName = format;
    description.fileOrIdentifier = identifier;
    return description;
}

// "Title (N_M)" with N and M decimal and both non-zero: the title and the
// identifier written back from the numbers ("007_012" gives "7_12").
bool ReadNumbered(const juce::String& name, juce::String& title, juce::String& identifier)
{
    if (!name.endsWithChar(')'))
        return false;
    const int open = name.indexOfChar('(');
    if (open < 0)
        return false;
    const juce::String numbers = name.substring(open + 1, name.length() - 1);
    int n = 0;
    uint64_t m = 0;
    if (!ParseNumberedIdentifier(numbers, n, m) || n == 0 || m == 0)
        return false;
    const int titleEnd = name.indexOf(" (");
    // "Lead(7_12)" has no space before the bracket, so its title is the whole text.
    title = titleEnd < 0 ? name : name.substring(0, titleEnd);
    identifier = juce::String(n) + "_" + juce::String(static_cast<juce::uint64>(m));
    return true;
}

struct PrefixForm
{
    const char* prefix;
    ChainEntryRequest::Form form;
    const char* identifier;
};

// Prefixes match by case, and none begins another, so the row order decides nothing.
const PrefixForm kPrefixForms[] = {
    {"Backing:", ChainEntryRequest::Form::BackingTrack, "Backing Track"},
    {"Reverb:", ChainEntryRequest::Form::Reverb, "Reverb"},
    {"Cabinet:", ChainEntryRequest::Form::Cabinet, "Cabinet"},
    {"Tuning:", ChainEntryRequest::Form::Tuning, "Retuning"},
};
} // namespace

ChainEntryRequest ChainEntryRequest::Read(const juce::String& name, OndrelEngine& engine)
{
    ChainEntryRequest request;
    request.moduleName = name;
    juce::String bank, group;
    if (SplitGroup(name, ".exs", bank, group) || SplitGroup(name, ".sfz", bank, group))
    {
        request.moduleName = bank;
        // The bank now ends in ".exs" or ".sfz", so the sample bank test below is bound to match
        // and this group text reaches no other form.
        request.stateText = "{ layer0 : { group : " + Quoted(group) + " } }";
    }
    const juce::String& module = request.moduleName;

    // Module libraries carry the platform's extension; ".dylib" is what
    // patches from other platforms name.
    if (module.endsWithIgnoreCase(".dylib") || module.endsWithIgnoreCase(".so"))
    {
        request.form = Form::ModuleLibrary;
        request.description = Describe("Velmar", module);
        request.raisesLoading = true;
        return request;
    }
    if (module.endsWithIgnoreCase(".sfz") || module.endsWithIgnoreCase(".exs"))
    {
        request.form = Form::SampleBank;
        request.description = Describe("SFZ", module);
        request.raisesLoading = true;
        return request;
    }
    if (module.endsWithIgnoreCase(".stereo"))
    {
        request.form = Form::Instrument;
        request.description = Describe("DEDA", module);
        request.raisesLoading = true;
        return request;
    }
    juce::PluginDescription skin;
    // An effect of another format goes on through the later tests and can still be found as a
    // catalogue entry.
    if (engine.FindPlugin(kEffectList, module, skin) && skin.pluginFormatName == "Skin")
    {
        request.form = Form::Skin;
        request.description = skin;
        return request;
    }
    for (const PrefixForm& prefixed : kPrefixForms)
    {
        if (!module.startsWith(prefixed.prefix))
            continue;
        // The prefix is at the start, so later colons stay in the path: "Reverb:a:b" gives "a:b".
        const juce::String rest = module.fromFirstOccurrenceOf(prefixed.prefix, false, false);
        request.form = prefixed.form;
        request.description = Describe("Built-in", prefixed.identifier);
        request.recordName = name;
        if (prefixed.form != Form::BackingTrack)
        {
            request.stateText = "{ file : " + Quoted(rest) + " }";
            return request;
        }
        // Tested before juce::File is built from rest, since that class expects an absolute path;
        // an empty path fails here too.
        if (!juce::File::isAbsolutePath(rest))
        {
            // The description is already filled in, so the caller has to look at error before
            // using it.
            request.error = "Backing track loading with no file!";
            return request;
        }
        // "Backing:/a/b.wav" gives the file "/a/b.wav" and the folder "/a".
        request.stateText = "{ file : " + Quoted(rest) +
                            "\n folder : " + Quoted(juce::File(rest).getParentDirectory().getFullPathName()) + "}";
        return request;
    }
    juce::String title, identifier;
    if (ReadNumbered(module, title, identifier))
    {
        request.form = Form::Numbered;
        request.description = Describe("Built-in", identifier);
        request.description.name = title;
        request.recordName = title;
        request.raisesLoading = true;
        return request;
    }

    request.form = Form::Catalogue;
    request.raisesLoading = true;
    // Stands when neither list knows the name: no format, and the text itself as identifier.
    request.description = Describe({}, module);
    juce::PluginDescription listed;
    if (engine.FindPlugin(kInstrumentList, module, listed))
    {
        request.description = listed;
        request.found = true;
    }
    // Looked up second, so an effect replaces an instrument of the same name.
    if (engine.FindPlugin(kEffectList, module, listed))
    {
        request.description = listed;
        request.found = true;
    }
    return request;
}

// "Mixer" and "Reverb" are compared whole, so a listed "Mixer 2" counts as catalogued, while the
// synth tests rule out any name with that beginning.
bool ChainEntryRequest::IsCatalogued() const
{
    return form == Form::Catalogue && found && moduleName != "Mixer" && moduleName != "Reverb" &&
           !moduleName.startsWith("MDA ") && !moduleName.startsWith("JX10") && !moduleName.startsWith("DX10");
}
