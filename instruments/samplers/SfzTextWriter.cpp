/*
 * Builds the SFZ text of a bank group by group in memory, then hands it to the data folder's text
 * writer. Each group names one folder and its regions give their samples relative to it, in syntax
 * that ParseSFZText reads.
 */
#include "instruments/samplers/SfzTextWriter.h"

#include "framework/UserDataFiles.h"

namespace
{
constexpr const char* kGarageBandLibrary = "GarageBand/Instrument Library";
constexpr const char* kGarageBandSamplerFiles =
    "/Library/Application Support/GarageBand/Instrument Library/Sampler/Sampler Files";

// The sample's parent folder, as text (no trailing slash).
juce::String ParentFolder(const juce::String& sample)
{
    const int slash = sample.lastIndexOfChar('/');
    return slash < 0 ? juce::String() : sample.substring(0, slash);
}
} // namespace

juce::String MakeSFZText(const SFZBank& bank)
{
    juce::String text;
    for (const SfzGroup& group : bank.groups)
    {
        // ParseSFZText drops this comment and takes the label from the next line.
        text << "\n\n<group> // " << group.label << "\n";
        text << "group_label=" << group.label << "\n";
        juce::String folder;
        if (!group.regions.empty())
        {
            // The first region's folder stands for the whole group. It is written ahead of the
            // regions because the parser joins folder and sample as it reads each sample.
            folder = ParentFolder(group.regions.front().sample);
            if (folder.contains(kGarageBandLibrary))
                folder = kGarageBandSamplerFiles;
            text << "default_path = " << folder << "/\n";
        }
        text << "\n";
        for (const SfzRegion& region : group.regions)
        {
            text << "<region>\n";
            if (region.sample != folder)
            {
                juce::String relative = region.sample;
                // The slash in the test keeps folder names whole: with the folder "/a/b",
                // "/a/b/c.wav" becomes "c.wav" while "/a/bc/d.wav" stays as it is.
                if (relative.startsWith(folder + "/"))
                    relative = relative.substring(folder.length() + 1);
                text << "sample = " << relative << "\n";
            }
            text << "pitch_keycenter = " << region.keyCentre << "\n";
            text << "lokey = " << region.lokey << "\n";
            text << "hikey = " << region.hikey << "\n";
            text << "lovel = " << region.lovel << "\n";
            text << "hivel = " << region.hivel << "\n";
            text << "offset = " << region.offset << "\n";
            text << "end = " << region.end << "\n";
            text << "\n";
        }
    }
    return text;
}

void WriteSFZText(const SFZBank& bank, const juce::File& target)
{
    // A full path: the data folder's writer takes it as it is.
    WriteTextFile(target.getFullPathName(), MakeSFZText(bank), true);
}
