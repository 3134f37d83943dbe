/*
 * Fills the plugin lists that offer modules to the user, from fixed tables, skin files, saved
 * plugin descriptions and SFZ banks. BuildModuleCatalogue clears the lists, then adds the sources
 * one after another; since entries are appended, the order of its statements is the order within a
 * list. The helpers each build descriptions and pass them to AppendInOrder, which settles
 * duplicates by identifier and unique id. The plugin reader is passed in by the caller, and
 * ReadScannedPlugins has the matching form. Missing folders add nothing, and an exception while
 * plugins are read is logged without stopping the rest.
 */
#include "framework/ModuleCatalogue.h"

#include "core/juce/UserDataDirectory.h"
#include "engine/OndrelEngine.h"
#include "framework/FileTree.h"
#include "framework/MakeBuiltInDescription.h"
#include "framework/ModuleAPI.h"
#include "framework/UserDataFiles.h"

#include <exception>
#include <map>

namespace
{
void Log(ModuleAPI& api, const juce::String& text)
{
    api.LogText(text.toRawUTF8(), true);
}

// Appends entries after those the list holds, in the given order. JUCE's
// KnownPluginList::addType puts a new entry first and lets an entry replace a
// duplicate (same identifier and unique id) where that one stands; the lists
// of the catalogue keep their entries in the order they were added instead,
// so every entry goes in through here. A duplicate still replaces the entry
// it repeats, in that entry's place.
void AppendInOrder(juce::KnownPluginList& list, const juce::Array<juce::PluginDescription>& entries)
{
    // A copy, so the list can be cleared and refilled below. Entries join it as they are handled,
    // so duplicates within one batch are merged too: a list of A, B given B2 (a duplicate of B)
    // and C ends as A, B2, C.
    juce::Array<juce::PluginDescription> all = list.getTypes();
    for (const juce::PluginDescription& entry : entries)
    {
        bool replaced = false;
        for (juce::PluginDescription& held : all)
        {
            if (held.isDuplicateOf(entry))
            {
                held = entry;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            all.add(entry);
    }
    // No two entries of all are duplicates, so adding each to the front, last
    // first, leaves them in order.
    list.clear();
    for (int i = all.size(); --i >= 0;)
        list.addType(all.getReference(i));
}

void Append(juce::KnownPluginList& list, const juce::PluginDescription& entry)
{
    // Wrapped in an array so a single entry follows the same duplicate rule.
    AppendInOrder(list, juce::Array<juce::PluginDescription>(entry));
}

// A folder of the user data folder, not created.
juce::File ExistingDataFolder(const char* name)
{
    // getChildFile only forms the path, so callers test isDirectory before they use it.
    return GetUserDataFolder().getChildFile(name);
}

// Files below folder matching pattern, at every depth, sorted by path
// ignoring case (the order the folder listing gives everywhere else).
juce::Array<juce::File> ListFiles(const juce::File& folder, const juce::String& pattern)
{
    // The file system promises no order here, and callers depend on one: the cut-off and the
    // unique ids in AddSfzBanks both follow from the sort.
    juce::Array<juce::File> files = folder.findChildFiles(juce::File::findFiles, true, pattern);
    struct ByPath
    {
        static int compareElements(const juce::File& a, const juce::File& b)
        {
            return a.getFullPathName().compareIgnoreCase(b.getFullPathName());
        }
    } order;
    files.sort(order);
    return files;
}

// description null: the name describes the entry.
void AddPlain(juce::KnownPluginList& list, const juce::String& name, const char* description)
{
    juce::PluginDescription d;
    d.name = name;
    // Null and empty differ: null repeats the name as the description, while an empty string
    // leaves the description blank.
    d.descriptiveName = description != nullptr ? juce::String(description) : name;
    // The unique id stays at its default, so the name alone decides whether two of these entries
    // are duplicates.
    d.fileOrIdentifier = name;
    Append(list, d);
}

void AddHostEntry(juce::KnownPluginList& list, const char* name, const char* description)
{
    Append(list, MakeBuiltInDescription(name, description));
}

// A case-sensitive prefix test, so longer names that begin with one of these match as well.
bool IsOwnProduct(const juce::String& name)
{
    for (const char* product : {"Tonvik", "Dunmor", "Arvane", "Sorrin", "Castova"})
        if (name.startsWith(product))
            return true;
    return false;
}

void AddSkins(juce::KnownPluginList& effects, ModuleAPI& api)
{
    Log(api, "Reading Skins");
    const std::unique_ptr<FileTree> skins = OpenFileTree("Skins", false, true);
    // Without a usable tree the effects list stays as it was.
    if (skins == nullptr || !skins->IsValid())
        return;
    juce::StringArray names;
    skins->ListFiles(names, true, "*.skin");
    juce::Array<juce::PluginDescription> found;
    for (const juce::String& relative : names)
    {
        // A folder can carry a name that matches the pattern, so the match alone does not prove a
        // file.
        if (skins->IsFolder(relative))
            continue;
        const juce::String identifier = "Skins/" + relative;
        juce::PluginDescription d;
        d.fileOrIdentifier = identifier;
        // Cuts the 6 characters of "Skins/" and the 5 of ".skin": "Skins/Dark/Blue.skin" has 20
        // characters, and 6 to 15 leaves "Dark/Blue". Subfolders stay in the name, which keeps
        // equal file names apart.
        d.name = identifier.substring(6, identifier.length() - 5);
        d.descriptiveName = d.name;
        d.pluginFormatName = "Skin";
        found.add(d);
    }
    // Added as one batch because every AppendInOrder call rebuilds the whole list.
    AppendInOrder(effects, found);
}

// These entries differ only in name and category. The name is also the identifier, so adding the
// same name again replaces the earlier entry.
void AddTracker(juce::KnownPluginList& list, const char* name, const char* category)
{
    juce::PluginDescription d;
    d.name = name;
    d.descriptiveName = "In development: the tracker may still change.";
    d.pluginFormatName = "Built-in";
    d.category = category;
    d.manufacturerName = "CORVANE";
    d.fileOrIdentifier = name;
    d.numInputChannels = 0;
    d.numOutputChannels = 0;
    Append(list, d);
}
} // namespace

void AddBuiltInDescription(juce::KnownPluginList& list, const juce::String& name, const juce::String& maker,
                           const juce::String& description)
{
    juce::PluginDescription d;
    FillBuiltInDescription(d, name, description, "CORVANE/" + name, maker);
    // JUCE counts months from 0, so the second argument, 1, is February. A fixed time gives the
    // same entry on every build.
    d.lastFileModTime = juce::Time(2024, 1, 1, 1, 1, 0, 0, true); // 1 February 2024
    Append(list, d);
}

void ReadPluginListFiles(juce::KnownPluginList& list, const juce::String& pattern)
{
    const juce::File folder = ExistingDataFolder("Plugins");
    if (!folder.isDirectory())
        return;
    // Taken before any file is read, so a name is compared with entries from earlier calls, not
    // with other files of this one. Two files of this call with the same name both pass, and
    // AppendInOrder merges them only if identifier and unique id agree as well.
    const juce::Array<juce::PluginDescription> before = list.getTypes();
    juce::Array<juce::PluginDescription> found;
    for (const juce::File& file : ListFiles(folder, pattern))
    {
        const std::unique_ptr<juce::XmlElement> xml = juce::parseXML(file.loadFileAsString());
        juce::PluginDescription d;
        // The files hold XML despite their .txt ending. One that does not parse, is no plugin
        // description or names no plugin file is skipped, and reading goes on with the next.
        if (xml == nullptr || !d.loadFromXml(*xml) || d.fileOrIdentifier.isEmpty())
            continue;
        bool known = false;
        for (const juce::PluginDescription& held : before)
            known = known || held.name == d.name;
        if (known)
            continue;

        juce::String relative;
        if (GetDataRelativePath("Plugins", file.getFullPathName(), relative))
        {
            // A path with a subfolder is already grouped and is used unchanged. Otherwise the
            // maker becomes the group: the path "Echo" with maker "Acme" gives "ACME/Echo", and
            // without a maker it stays "Echo".
            if (relative.contains("/"))
                d.category = relative;
            else if (d.manufacturerName.isNotEmpty())
                d.category = d.manufacturerName.toUpperCase() + "/" + relative;
            else
                d.category = relative;
        }
        else
        {
            d.category = d.isInstrument ? "Synth" : "Effect";
        }
        if (IsOwnProduct(d.name))
            continue;
        // Replaces whatever description the file held; an unknown maker leaves it empty.
        d.descriptiveName = d.manufacturerName.toUpperCase();
        found.add(d);
    }
    AppendInOrder(list, found);
}

// The order matters: the second call sees the names the first one added, so a plugin present in
// both formats is listed once, as VST3. The underscore keeps the second pattern from matching the
// VST3 files.
void ReadScannedPlugins(juce::KnownPluginList& found)
{
    ReadPluginListFiles(found, "VST3_*.txt");
    ReadPluginListFiles(found, "VST_*.txt");
}

void AddSfzBanks(juce::KnownPluginList& list, ModuleAPI& api)
{
    const juce::File folder = ExistingDataFolder("Instruments");
    if (!folder.isDirectory())
        return;
    Log(api, "Loading SFZ samplebanks from: " + folder.getFullPathName());
    const juce::Array<juce::File> banks = ListFiles(folder, "*.sfz");
    juce::Array<juce::PluginDescription> found;
    std::map<juce::String, int> seen; // banks listed so far per file name
    // The limit applies after sorting, so the banks kept are the first ones in path order.
    for (int i = 0; i < banks.size() && i < kMaxSfzBanks; ++i)
    {
        const juce::File& bank = banks.getReference(i);
        Log(api, "  - " + bank.getFileNameWithoutExtension());
        juce::PluginDescription d;
        d.name = bank.getFileName();
        d.descriptiveName = d.name;
        // Only the file name is stored, not the folder.
        d.fileOrIdentifier = d.name;
        // Banks of one file name in different folders share the identifier;
        // the count keeps each its own entry (the first has 0).
        d.uniqueId = seen[d.name]++;
        found.add(d);
    }
    AppendInOrder(list, found);
}

// The list parameters are not in numeric order and share one type, so the compiler accepts swapped
// arguments; a caller has to follow this exact order. Whatever the lists held before is dropped,
// which lets the catalogue be built again on the same lists. kind5, kind6 and kind8 are cleared
// and get no entries here.
void BuildModuleCatalogue(ModuleAPI& api, juce::KnownPluginList& kind10, juce::KnownPluginList& kind0,
                          juce::KnownPluginList& kind1, juce::KnownPluginList& kind4, juce::KnownPluginList& kind5,
                          juce::KnownPluginList& kind6, juce::KnownPluginList& kind2, juce::KnownPluginList& kind3,
                          juce::KnownPluginList& kind7, juce::KnownPluginList& kind8, juce::KnownPluginList& kind9,
                          const PluginListReader& readPlugins)
{
    for (juce::KnownPluginList* list :
         {&kind10, &kind0, &kind1, &kind4, &kind5, &kind6, &kind2, &kind3, &kind7, &kind8, &kind9})
        list->clear();

    AddBuiltInDescription(kind10, "BEHRINGER FCB1010", "Behringer", "");
    AddBuiltInDescription(kind10, "AKAI PRO FIRE", "AKAI", "");

    // Where the second value is nullptr, AddPlain shows the name as the description.
    const std::pair<const char*, const char*> noteModules[] = {
        {"Dynamics", "Compress and/or Hold Pressure"},
        {"Legato", "Make notes connect into legato transitions"},
        {"Chromatic", "Don't bend notes, for pianos/organs"},
        {"Sustainer", "Infinite sustain, Piano-like sustain and freeze chords"},
        {"Transposer", "Transpose notes in octaves, semitones and cents"},
        {"Modulators", "General purpose modulations can be wired to almost anything"},
        {"Gain", ""},
        {"Looper", "MIDI domain Looper"},
        {"String Filter", "Process individual strings (requires TONVIK HEX)"},
        {"Auto Bassist", "Only pass through bass notes"},
        {"Pitch Filter", "Only pass through notes within a pitch range"},
        {"Scale Filter", "Only pass through notes within a scale"},
        {"Strike Filter", "Only pass through notes with high strikes"},
        {"Vibrato", nullptr},
        {"Retuning", nullptr},
        {"Sequencer", nullptr},
        {"Arpeggiator", nullptr},
        {"Shredder", nullptr},
        {"MIDI Device", nullptr},
        {"MIDI Output", nullptr},
    };
    for (const auto& [name, description] : noteModules)
        AddPlain(kind2, name, description);

    AddPlain(kind3, "Poly Tuner", nullptr);
    AddPlain(kind3, "Chord Name", "Infer chord names");
    // The sender is offered while networking is on: set and not "disabled".
    const std::string networking = api.GetSetting("networking");
    if (!networking.empty() && networking != "disabled")
        AddPlain(kind3, "Castova", nullptr);

    AddBuiltInDescription(kind0, "Test Synth", "CORVANE", "");
    AddBuiltInDescription(kind0, "MDA E-Piano", "MDA", "Electric piano after the mda ePiano design by Paul Kellett");
    AddBuiltInDescription(kind0, "MDA Piano", "MDA", "Acoustic piano after the mda Piano design by Paul Kellett");
    AddBuiltInDescription(kind0, "JX10 AM Synth", "MDA", "Polyphonic synth after the mda JX-10 design by Paul Kellett");
    AddBuiltInDescription(kind0, "DX10 FM Synth", "MDA", "FM synth after the mda DX10 design by Paul Kellett");

    AddHostEntry(kind1, "Stratum Expressor", "Stratum Expressor");
    AddHostEntry(kind1, "RerozIzev", "RerozIzev");
    AddHostEntry(kind1, "Cabinet", "Cabinet");

    for (const char* mod : {"Sax MOD", "Trombone MOD", "Horn MOD", "Bassoon MOD", "Clarinet MOD", "E-Piano MOD"})
        AddBuiltInDescription(kind7, mod, "Corvane", "");

    const std::pair<const char*, const char*> ampExtensions[] = {
        {"Stratum AMP", "Stratum AMP"},
        {"Stratum Sustainer", "Sustain without compression"},
        {"Stratum Compressor", "Compression without artifacts"},
        {"Harmonics", "Direct harmonic access."},
        {"Stratum Freezer", "Not available yet"},
        {"Stratum Drop", "Pitch Shift without artifacts"},
        {"Whammy", "Poly pitch shifting"},
        {"Stratum Chorus", ""},
    };
    for (const auto& [name, description] : ampExtensions)
        AddBuiltInDescription(kind4, name, "Corvane", description);

    {
        juce::PluginDescription reverb;
        // The assignments run from right to left, giving all four fields the same text; the name
        // therefore serves as identifier and format name too.
        reverb.name = reverb.descriptiveName = reverb.pluginFormatName = reverb.fileOrIdentifier = "Reverb";
        reverb.category = "CORVANE/Reverb";
        reverb.manufacturerName = "CORVANE";
        reverb.version = "1.0";
        reverb.lastFileModTime = juce::Time(2016, 1, 1, 1, 1, 0, 0, true); // 1 February 2016
        reverb.numInputChannels = 2;
        reverb.numOutputChannels = 2;
        Append(kind1, reverb);
    }
    AddHostEntry(kind1, "Delay", "Digital Delay");
    AddHostEntry(kind1, "Backing Track", "Backing Track");
    AddPlain(kind1, "...", nullptr);

    // Placed here so that skins come after the built-in effects and before the plugins that were
    // read.
    AddSkins(kind1, api);

    Log(api, "Reading plugins List");
    // If the reader throws, the temporary list is discarded with whatever it had gathered, kind0
    // and kind1 keep their built-in entries, and the banks and trackers below are still added.
    try
    {
        juce::KnownPluginList found;
        // With no reader set, found stays empty and no plugins are added.
        if (readPlugins)
            readPlugins(found);
        // Sorted before the split, so instruments and effects each come out in alphabetical order.
        // Only the plugins are sorted; the entries already in kind0 and kind1 keep their places
        // ahead of them.
        found.sort(juce::KnownPluginList::sortAlphabetically, true);
        juce::Array<juce::PluginDescription> instruments, effects;
        for (const juce::PluginDescription& d : found.getTypes())
            (d.isInstrument ? instruments : effects).add(d);
        AppendInOrder(kind0, instruments);
        AppendInOrder(kind1, effects);
    }
    catch (const std::exception& e)
    {
        Log(api, "Error while building list of plugins!");
        // An exception may carry an empty message, which would log a blank line.
        Log(api, juce::String(e.what()).isNotEmpty() ? juce::String(e.what()) : juce::String("Unknown exception"));
    }
    catch (...)
    {
        Log(api, "Error while building list of plugins!");
        Log(api, "Unknown exception");
    }

    Log(api, "  - SFZ samplebanks");
    // Runs last for kind0, so the banks follow the built-in synths and the plugin instruments.
    AddSfzBanks(kind0, api);

    AddTracker(kind9, "Tonvik 3", "Tonvik");
    AddTracker(kind9, "Tonvik 3 HEX", "Tonvik");
    AddTracker(kind9, "Dunmor 3", "Dunmor");
    AddTracker(kind9, "Arvane 3", "Arvane");
}

// Fills the engine's own lists in place. The arguments must match the parameter order of the other
// overload, not the numbering: controller presets go to kind10 first, then instruments to kind0
// and effects to kind1, while note modules go to kind2 only after the two reserved lists for kind5
// and kind6.
void BuildModuleCatalogue(ModuleAPI& api, OndrelEngine& engine, const PluginListReader& readPlugins)
{
    BuildModuleCatalogue(api, engine.GetPluginList(kListControllerPresets), engine.GetPluginList(kListInstruments),
                         engine.GetPluginList(kListEffects), engine.GetPluginList(kListAmpExtensions),
                         engine.GetPluginList(kListReserved5), engine.GetPluginList(kListReserved6),
                         engine.GetPluginList(kListNoteModules), engine.GetPluginList(kListTools),
                         engine.GetPluginList(kListAddOnInstruments), engine.GetPluginList(kListReserved8),
                         engine.GetPluginList(kListTrackers), readPlugins);
}
