/*
 * Checks the text form of the preferences in both directions. Render turns tracking values, a
 * settings map and a window size into text, and PreferencesFile::Apply puts a parsed tree back
 * into the same three kinds of data; the local helpers wrap lines into a file and collect what was
 * read. The fixture tests go through a controller and the file on disk, where line ends are
 * written as carriage return and newline. Reading accepts more than writing produces, so several
 * tests cover one direction only and others make the round trip.
 */
#include "ControllerTestSupport.h"

#include "app/PreferencesFile.h"
#include "core/StateTextNode.h"

using namespace apptest;

namespace
{
// The file written with the defaults, threading forced and a 1000 by 700
// window: the pretty printer leaves three blanks after "{" and after every
// value line.
const char* const kExample = "tonvik 3 : Tonvik 3\n"
                             "{   \n"
                             "   input gain : 0   \n"
                             "   gate : 0.14   \n"
                             "   dynamics : 0.33   \n"
                             "   threading : force multithreading   \n"
                             "   string channels : [7,6,5,4,3,2]   \n"
                             "   window : [1000, 700]   \n"
                             "}\n";

// Collects what one file sets. The members start at their defaults, so a test can tell a key that
// was applied from one that was left alone; a width and height of 0 mean that no window was
// accepted.
struct Read
{
    TrackingSettings tracking;
    std::map<std::string, std::string> settings;
    int width = 0;
    int height = 0;
};

// Parses the text and applies it to fresh defaults. If parsing fails, the test is marked as failed
// and the untouched defaults are returned, since a function with a return value cannot use ASSERT.
Read Apply(const std::string& text)
{
    Read r;
    const auto root = StateTextParser::Parse(text);
    EXPECT_NE(root, nullptr) << text;
    if (root != nullptr)
        PreferencesFile::Apply(*root, r.tracking, r.settings, r.width, r.height);
    return r;
}

// Puts entries between the heading and the braces. The result lacks the trailing blanks of the
// written form, so the reading tests also show that the parser does not need them.
std::string Wrap(const std::string& lines)
{
    return "tonvik 3 : Tonvik 3\n{\n" + lines + "\n}\n";
}

// Turns rendered text into the form found on disk by putting a carriage return before each
// newline. The input must not contain carriage returns already, or they would be doubled.
std::string WithCarriageReturns(const std::string& text)
{
    std::string out;
    for (const char c : text)
    {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}
} // namespace

// Compares the whole text, so a change in key order, in the number of decimals or in the blanks at
// a line's end fails here.
TEST(PreferencesFile, RenderedDefaultsMatchTheExampleByteForByte)
{
    std::map<std::string, std::string> settings{{"threading", "force multithreading"}};
    EXPECT_EQ(PreferencesFile::Render(TrackingSettings{}, settings, 1000, 700), kExample);
}

using PreferencesOnDisk = ControllerTest;

TEST_F(PreferencesOnDisk, ControllerWritesTheExampleFile)
{
    {
        auto controller = MakeController();
        controller->SetSetting("threading", "force multithreading");
        controller->SetEditorSize(1000, 700);
        ASSERT_TRUE(controller->SavePreferences());
        juce::MemoryBlock bytes;
        // Loaded as raw data so that the line ends are compared exactly as they are stored.
        ASSERT_TRUE(PreferencesFolder().getChildFile("tonvik 3.txt").loadFileAsData(bytes));
        EXPECT_EQ(bytes.toString().toStdString(), WithCarriageReturns(kExample));
    }
    // Read back at the next start, the same values come out.
    auto again = MakeController();
    // The first controller is gone by now, so these values can only have come from the file.
    EXPECT_EQ(again->GetSetting("threading"), "force multithreading");
    EXPECT_EQ(again->GetEditorWidth(), 1000);
    EXPECT_EQ(again->GetEditorHeight(), 700);
    EXPECT_FLOAT_EQ(again->GetTrackingSettings().dynamics, 0.33f);
}

// Halves go up, towards positive infinity: 2.5 gives 3 and -0.5 gives 0, written without a minus
// sign. -1.6 is nearer to -2 than to -1.
TEST(PreferencesFile, InputGainIsWrittenRoundedHalfUp)
{
    const struct
    {
        float gain;
        const char* line;
    } cases[] = {{2.5f, "   input gain : 3   \n"},
                 {-0.5f, "   input gain : 0   \n"},
                 {2.49f, "   input gain : 2   \n"},
                 {-1.6f, "   input gain : -2   \n"},
                 {12.0f, "   input gain : 12   \n"}};
    for (const auto& c : cases)
    {
        TrackingSettings tracking;
        tracking.inputGain = c.gain;
        const std::string text = PreferencesFile::Render(tracking, {}, 0, 0);
        // The searched line includes its leading blanks and its newline, so a gain of 2 cannot
        // match by accident inside a longer number.
        EXPECT_NE(text.find(c.line), std::string::npos) << c.gain << "\n" << text;
    }
}

// A switch that is off is left out rather than written as off. The same holds for an empty
// threading value, for the vsts setting and for a window of 0 x 0.
TEST(PreferencesFile, SwitchesAreWrittenOnlyWhenSet)
{
    std::map<std::string, std::string> settings{{"forcehex", "enabled"},    {"stratum amp", "enabled"},
                                                {"networking", "disabled"}, {"sampler", "enabled"},
                                                {"threading", ""},          {"vsts", "/somewhere"}};
    const std::string text = PreferencesFile::Render(TrackingSettings{}, settings, 0, 0);
    // One search spans three lines, so their order is tested too. It is not the order of the map,
    // which would put sampler before stratum amp.
    EXPECT_NE(text.find("   forcehex : enabled   \n   stratum amp : enabled   \n   sampler : enabled   \n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("networking"), std::string::npos);
    EXPECT_EQ(text.find("threading"), std::string::npos);
    EXPECT_EQ(text.find("vsts"), std::string::npos);
    EXPECT_EQ(text.find("window"), std::string::npos);

    // Only the text of this one setting changes, which shows that the word "disabled" was what
    // kept the line out before.
    settings["networking"] = "enabled";
    EXPECT_NE(PreferencesFile::Render(TrackingSettings{}, settings, 0, 0).find("   networking : enabled   \n"),
              std::string::npos);
}

// For these three keys a text other than "disabled" means on. The text itself is not kept: a
// setting such as "/banks" is written, and later read back, as "enabled".
TEST(PreferencesFile, SwitchesOnAreWrittenAsEnabledWhateverTheirText)
{
    for (const char* key : {"stratum amp", "networking", "sampler"})
    {
        for (const char* value : {"on", "yes", "/banks", "enabled"})
        {
            SCOPED_TRACE(std::string(key) + " = " + value);
            const std::map<std::string, std::string> settings{{key, value}};
            const std::string text = PreferencesFile::Render(TrackingSettings{}, settings, 0, 0);
            // One line for the switch, and it says "enabled".
            const std::string line = "   " + std::string(key) + " : ";
            const size_t at = text.find(line);
            // The 11 characters after the key are "enabled" with 7, three blanks and the newline.
            // If the line was not found, the text is taken from position 0, because substr would
            // throw for npos.
            EXPECT_EQ(text.substr(at == std::string::npos ? 0 : at, line.size() + 11), line + "enabled   \n") << text;
            // Searches on from just behind the first match, so a second line for the same switch
            // would be noticed.
            EXPECT_EQ(text.find(line, at + 1), std::string::npos) << text;

            // Read back, the switch is on as before.
            EXPECT_EQ(Apply(text).settings[key], "enabled");
        }
    }
}

// The limits themselves are outside: widths of 200 and 3000 are refused while 201 and 2999 are
// written, and a height of 1999 is written while 2000 is not.
TEST(PreferencesFile, WindowIsWrittenOnlyInsideItsBounds)
{
    const struct
    {
        int w, h;
        bool written;
    } cases[] = {{150, 300, false},  {201, 201, true},    {200, 700, false}, {2999, 1999, true},
                 {3000, 700, false}, {1000, 2000, false}, {0, 0, false}};
    for (const auto& c : cases)
    {
        const std::string text = PreferencesFile::Render(TrackingSettings{}, {}, c.w, c.h);
        const std::string line = "   window : [" + std::to_string(c.w) + ", " + std::to_string(c.h) + "]   \n";
        EXPECT_EQ(text.find(line) != std::string::npos, c.written) << c.w << "x" << c.h;
    }
}

// One file with a value for each key, so that the keys are also shown not to disturb one another.
TEST(PreferencesFile, ReadingAppliesEachKeyAsStored)
{
    const Read r = Apply(Wrap("input gain : 4\n gate : 0.25\n dynamics : 0.5\n threading : automatic\n"
                              " forcehex : \"enabled\"\n stratum amp : yes\n networking : disabled\n"
                              " sampler : 0\n string channels : [1,2,3,4,5,16]\n window : [800, 500]"));
    EXPECT_FLOAT_EQ(r.tracking.inputGain, 4.0f);
    EXPECT_FLOAT_EQ(r.tracking.gate, 0.25f);
    EXPECT_FLOAT_EQ(r.tracking.dynamics, 0.5f);
    EXPECT_EQ(r.settings.at("threading"), "automatic");
    // The file has this value in quotes, and they are gone in the setting.
    EXPECT_EQ(r.settings.at("forcehex"), "enabled");
    // The switches are enabled whatever their value says, except networking
    // that reads "disabled".
    EXPECT_EQ(r.settings.at("stratum amp"), "enabled");
    // Switched off means that the key is missing from the map; the text "disabled" is not stored.
    EXPECT_EQ(r.settings.count("networking"), 0u);
    EXPECT_EQ(r.settings.at("sampler"), "enabled");
    const int32_t channels[] = {1, 2, 3, 4, 5, 16};
    for (int s = 0; s < 6; ++s)
        EXPECT_EQ(r.tracking.stringChannels[s], channels[s]);
    EXPECT_EQ(r.width, 800);
    EXPECT_EQ(r.height, 500);
}

// Only the exact word turns networking off, with or without quotes. "Disabled" with a capital,
// "off" and 0 all leave it on.
TEST(PreferencesFile, NetworkingReadsDisabledAsOff)
{
    const struct
    {
        const char* line;
        bool on;
    } cases[] = {{"networking : disabled", false}, {"networking : \"disabled\"", false},
                 {"networking : enabled", true},   {"networking : Disabled", true},
                 {"networking : 0", true},         {"networking : off", true}};
    for (const auto& c : cases)
    {
        const Read r = Apply(Wrap(c.line));
        EXPECT_EQ(r.settings.count("networking") == 1, c.on) << c.line;
        // The value is looked up only when the key is expected, as at() throws for a missing key.
        if (c.on)
        {
            EXPECT_EQ(r.settings.at("networking"), "enabled") << c.line;
        }
        // What is read back is written the same way.
        const std::string text = PreferencesFile::Render(TrackingSettings{}, r.settings, 0, 0);
        EXPECT_EQ(text.find("networking : enabled") != std::string::npos, c.on) << c.line;
    }
}

// Unlike the switches above, this key keeps its text, so "disabled" is stored as such and is not
// turned into "enabled".
TEST(PreferencesFile, ForceHexIsTheValueWithoutQuotes)
{
    const struct
    {
        const char* line;
        const char* setting;
    } cases[] = {{"forcehex : enabled", "enabled"},
                 {"forcehex : \"enabled\"", "enabled"},
                 {"forcehex : \"\"", ""},
                 {"forcehex : disabled", "disabled"},
                 {"forcehex", ""}}; // no value
    for (const auto& c : cases)
    {
        const Read r = Apply(Wrap(c.line));
        // The key must be present even when its value is empty or missing. The assertion also
        // protects the at() below from throwing.
        ASSERT_EQ(r.settings.count("forcehex"), 1u) << c.line;
        EXPECT_EQ(r.settings.at("forcehex"), c.setting) << c.line;
    }
}

// No controller is made here: the static function reads the file itself, and has to do so at each
// call, since its answer follows the second write. An empty value counts as off.
TEST_F(PreferencesOnDisk, ProcessorFactoryReadsForceHexFromTheFile)
{
    EXPECT_FALSE(PreferencesFile::ForcesHexInput());
    WritePreferencesFile("tonvik 3.txt", Wrap("forcehex : enabled"));
    EXPECT_TRUE(PreferencesFile::ForcesHexInput());
    WritePreferencesFile("tonvik 3.txt", Wrap("forcehex : \"\""));
    EXPECT_FALSE(PreferencesFile::ForcesHexInput());
}

// A faulty value affects its own key at most, and reading goes on with the next one. Each block
// starts again from the defaults.
TEST(PreferencesFile, FaultyOrPartialFilesKeepTheRest)
{
    {
        // Only the gate: every other value stays at its default.
        const Read r = Apply(Wrap("gate : 0.2"));
        EXPECT_FLOAT_EQ(r.tracking.gate, 0.2f);
        EXPECT_FLOAT_EQ(r.tracking.inputGain, 0.0f);
        EXPECT_FLOAT_EQ(r.tracking.dynamics, 0.33f);
        EXPECT_EQ(r.tracking.stringChannels[0], 7);
        EXPECT_TRUE(r.settings.empty());
        EXPECT_EQ(r.width, 0);
    }
    {
        // A list of three channels changes nothing; values that do not parse
        // give 0 for their key only.
        const Read r = Apply(Wrap("string channels : [1,2,3]\n gate : abc\n dynamics : [1, 2, 3]\n input gain : 2.5\n"
                                  " mode : 3\n noise floor : 7"));
        // With three entries instead of six the whole list is ignored, so the defaults from 7 to 2
        // remain. That differs from gate and dynamics, whose unreadable values replace the default
        // with 0.
        EXPECT_EQ(r.tracking.stringChannels[0], 7);
        EXPECT_EQ(r.tracking.stringChannels[5], 2);
        EXPECT_FLOAT_EQ(r.tracking.gate, 0.0f);
        EXPECT_FLOAT_EQ(r.tracking.dynamics, 0.0f);
        EXPECT_FLOAT_EQ(r.tracking.inputGain, 2.0f); // read as a base-10 integer
    }
    {
        // Here the count is right and only one entry is bad: that string becomes 0 and its
        // neighbours are still taken.
        const Read r = Apply(Wrap("string channels : [1,x,3,4,5,6]"));
        EXPECT_EQ(r.tracking.stringChannels[0], 1);
        EXPECT_EQ(r.tracking.stringChannels[1], 0);
        EXPECT_EQ(r.tracking.stringChannels[5], 6);
    }
}

// Reading has a looser lower limit than writing: it looks at width times height, so 150 x 300
// passes with 45,000 although 150 is too narrow to be written. The product of -300 and -300 is
// 90,000, which is why the sign needs a check of its own.
TEST(PreferencesFile, WindowSizesAreReadByTheirArea)
{
    const struct
    {
        const char* line;
        int w, h;
    } cases[] = {
        {"window : [150, 300]", 150, 300},                                        // 45,000 pixels: accepted when read
        {"window : [200, 200]", 0, 0},                                            // 40,000 pixels: too small
        {"window : [3000, 700]", 0, 0},                                           // too wide
        {"window : [1000, 2000]", 0, 0},                                          // too high
        {"window : [2999, 1999]", 2999, 1999}, {"editor : [640, 480]", 640, 480}, // any key with two numbers counts
        {"window : [640, 480, 1]", 0, 0},      {"window : [-300, -300]", 0, 0},   // no window has a negative size
    };
    for (const auto& c : cases)
    {
        const Read r = Apply(Wrap(c.line));
        EXPECT_EQ(r.width, c.w) << c.line;
        EXPECT_EQ(r.height, c.h) << c.line;
    }
}

// Follows the difference between the two limits through a controller: the small size is used for
// the run but is missing from the file afterwards.
TEST_F(PreferencesOnDisk, SmallWindowIsReadButNeverWrittenBack)
{
    WritePreferencesFile("tonvik 3.txt", Wrap("window : [150, 300]\n gate : 0.3"));
    {
        auto controller = MakeController();
        EXPECT_EQ(controller->GetEditorWidth(), 150);
        EXPECT_EQ(controller->GetEditorHeight(), 300);
        EXPECT_FLOAT_EQ(controller->GetTrackingSettings().gate, 0.3f);
    }
    // The test never asks for a save. The file is rewritten by the time the controller has been
    // destroyed, so it must be read after the block.
    const juce::String written = PreferencesFolder().getChildFile("tonvik 3.txt").loadFileAsString();
    EXPECT_FALSE(written.contains("window")) << written;
    // The value was given as 0.3 and comes back with two decimals, which proves that the file was
    // written anew and not just left in place.
    EXPECT_TRUE(written.contains("   gate : 0.30   \r\n")) << written;
}

// The round trip works only for values that survive the writing: a whole input gain, a gate and
// dynamics with at most two decimals, and a window inside the written bounds.
TEST(PreferencesFile, RenderedTextReadsBackToTheSameValues)
{
    TrackingSettings tracking;
    tracking.inputGain = 6.0f;
    tracking.gate = 0.07f;
    tracking.dynamics = 0.9f;
    const int32_t channels[] = {16, 1, 0, 9, 10, 11};
    std::copy(std::begin(channels), std::end(channels), tracking.stringChannels);
    // Just the keys that are set here may come back, since the maps are compared as a whole below.
    // A switch that reading turned on by itself would make them differ.
    std::map<std::string, std::string> settings{{"threading", "automatic"}, {"forcehex", "enabled"}};

    const Read r = Apply(PreferencesFile::Render(tracking, settings, 1320, 900));
    EXPECT_FLOAT_EQ(r.tracking.inputGain, 6.0f);
    EXPECT_FLOAT_EQ(r.tracking.gate, 0.07f);
    EXPECT_FLOAT_EQ(r.tracking.dynamics, 0.9f);
    for (int s = 0; s < 6; ++s)
        EXPECT_EQ(r.tracking.stringChannels[s], channels[s]);
    EXPECT_EQ(r.settings, settings);
    EXPECT_EQ(r.width, 1320);
    EXPECT_EQ(r.height, 900);
}
