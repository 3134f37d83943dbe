// The built standalone program in a window session on the X display the
// tests run on (Xvfb), as a user meets it: a function key plays a test
// recording into the rack, and a start without any audio device says why in
// the log. Every run gets a fresh HOME; keys are typed with xdotool and the
// window is read back with ImageMagick's import.
#include "DesktopTool.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace
{
bool HasDisplay()
{
    return juce::SystemStats::getEnvironmentVariable("DISPLAY", "").isNotEmpty();
}

// A fresh home with the terms accepted (the rack shows at once).
struct Home
{
    Home() : folder(juce::File::createTempFile("tonvik session"))
    {
        folder.createDirectory();
        data().getChildFile("EULA/Tonvik 3").createDirectory();
        data().getChildFile("EULA/Tonvik 3/" TONVIK_VERSION ".txt").replaceWithText("EULA accepted");
    }
    ~Home() { folder.deleteRecursively(); }
    juce::File data() const { return folder.getChildFile(".config/Corvane"); }
    juce::File log() const { return data().getChildFile("Tonvik Log Standalone.txt"); }
    juce::String LogText() const { return log().loadFileAsString(); }
    juce::File folder;
};

// The program started in home; testDevice picks the silent test device,
// otherwise the program looks for the system's devices.
struct Program
{
    Program(const Home& home, bool testDevice, int closeAfterMs)
    {
        juce::StringArray command{"env", "HOME=" + home.folder.getFullPathName(),
                                  "XDG_CONFIG_HOME=" + home.folder.getChildFile(".config").getFullPathName(),
                                  "TONVIK_TEST_CLOSE_AFTER_MS=" + juce::String(closeAfterMs)};
        if (testDevice)
            command.add("TONVIK_TEST_AUDIO_DEVICE=1");
        command.add(TONVIK_STANDALONE_PROGRAM);
        started = process.start(command, 0);
    }
    ~Program()
    {
        process.kill();
        process.waitForProcessToFinish(30000);
    }
    juce::ChildProcess process;
    bool started = false;
};

// Asks condition every 100 ms (plus the time it takes) until it holds or the
// seconds have passed.
bool WaitFor(const std::function<bool()>& condition, int seconds)
{
    const juce::uint32 end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(seconds) * 1000u;
    while (juce::Time::getMillisecondCounter() < end)
    {
        if (condition())
            return true;
        juce::Thread::sleep(100);
    }
    return condition();
}

// The id of the program's top-level window once it has its editor's size;
// none of the earlier ones.
juce::String FindWindow(const juce::StringArray& earlier)
{
    juce::String found;
    WaitFor(
        [&] {
            for (const juce::String& line : juce::StringArray::fromLines(RunTool({"xwininfo", "-root", "-tree"})))
                if (line.contains("(\"Tonvik 3\" \"Tonvik 3\")") &&
                    !earlier.contains(line.trim().upToFirstOccurrenceOf(" ", false, false)))
                {
                    const juce::String geometry =
                        line.fromLastOccurrenceOf(")", false, false).trim().upToFirstOccurrenceOf("+", false, false);
                    if (geometry.upToFirstOccurrenceOf("x", false, false).getIntValue() > 400)
                        found = line.trim().upToFirstOccurrenceOf(" ", false, false);
                }
            return found.isNotEmpty();
        },
        120);
    return found;
}

juce::Image Shoot(const juce::String& window, const juce::File& folder)
{
    const juce::File picture = folder.getChildFile("window.png");
    picture.deleteFile();
    RunTool({"import", "-window", window, picture.getFullPathName()});
    return juce::ImageFileFormat::loadFrom(picture);
}

// Pixels of the rectangle (fractions of the picture) that differ by more
// than 40 levels in red between the two pictures.
int Changed(const juce::Image& a, const juce::Image& b, juce::Rectangle<float> part)
{
    if (!a.isValid() || a.getBounds() != b.getBounds())
        return -1;
    const auto area = part.transformedBy(juce::AffineTransform::scale(static_cast<float>(a.getWidth()),
                                                                      static_cast<float>(a.getHeight())))
                          .toNearestInt();
    int changed = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            changed += std::abs(a.getPixelAt(x, y).getRed() - b.getPixelAt(x, y).getRed()) > 40 ? 1 : 0;
    return changed;
}
} // namespace

// F1 plays the first recording of the "Recordings" folder in place of the
// live input: the log names the file and the tracker's panel (the rack's
// first column, whose note display shows the tracker's frames) changes while
// the recording plays, after staying the same while nothing was played.
TEST(StandaloneSession, F1PlaysTheFirstRecordingIntoTheRack)
{
    if (!HasDisplay())
        GTEST_SKIP() << "no X display (the suite runs under xvfb-run)";
    Home home;
    const juce::File recordings = home.data().getChildFile("Recordings");
    ASSERT_TRUE(recordings.createDirectory());
    const juce::File take = recordings.getChildFile("arpeggio.wav");
    // Plucked strings, A2 C4 E3 A3 C4, twice.
    RunTool({"sox",   "-n",    "-r",    "48000", "-c",  "1",      take.getFullPathName(),
             "synth", "0.5",   "pluck", "A2",    ":",   "synth",  "0.5",
             "pluck", "C4",    ":",     "synth", "0.5", "pluck",  "E3",
             ":",     "synth", "0.5",   "pluck", "A3",  "repeat", "2"});
    ASSERT_TRUE(take.existsAsFile());

    // The program closes itself only long after every bound below: a loaded
    // machine can take a minute to show the rack, and a program that left
    // mid-test would fail it.
    const juce::StringArray earlier = ProgramWindowIds();
    Program program(home, true, 600000);
    ASSERT_TRUE(program.started);
    const juce::String window = FindWindow(earlier);
    ASSERT_TRUE(window.isNotEmpty()) << "no program window appeared";
    ASSERT_TRUE(WaitFor([&] { return home.LogText().contains("Loading INTRODUCTION patch"); }, 120)) << home.LogText();
    RunTool({"xdotool", "mousemove", "1", "1"});

    // The rack as it stands (the first frames upload the page: wait for two
    // equal pictures).
    const juce::Rectangle<float> trackerPanel(0.05f, 0.19f, 0.22f, 0.58f);
    juce::Image before = Shoot(window, home.folder);
    juce::Image still;
    ASSERT_TRUE(WaitFor(
        [&] {
            juce::Thread::sleep(1000);
            still = Shoot(window, home.folder);
            const bool same = Changed(before, still, trackerPanel) == 0;
            before = still;
            return same;
        },
        120));

    RunTool({"xdotool", "windowfocus", "--sync", window});
    RunTool({"xdotool", "key", "F1"});
    EXPECT_TRUE(WaitFor([&] { return home.LogText().contains(take.getFullPathName()); }, 60)) << home.LogText();

    int changed = 0;
    WaitFor(
        [&] {
            juce::Thread::sleep(500);
            changed = Changed(still, Shoot(window, home.folder), trackerPanel);
            return changed > 200;
        },
        20);
    EXPECT_GT(changed, 200) << "the tracker's panel did not change while the recording played";
}

// With no device to open (no sound card, no JACK server) the program still
// runs, and the log says which device type it tried and why nothing opened.
TEST(StandaloneSession, WithoutAnAudioDeviceTheLogSaysWhatWasTriedAndWhy)
{
    if (!HasDisplay())
        GTEST_SKIP() << "no X display (the suite runs under xvfb-run)";
    if (juce::File("/dev/snd").exists())
        GTEST_SKIP() << "this machine has sound devices";
    Home home;
    Program program(home, false, 4000);
    ASSERT_TRUE(program.started);
    EXPECT_TRUE(program.process.waitForProcessToFinish(60000));
    const juce::String log = home.LogText();
    const juce::StringArray lines = juce::StringArray::fromLines(log);
    int found = -1;
    for (int i = 0; i < lines.size() && found < 0; ++i)
        if (lines[i].startsWith("Error: no audio device could be opened"))
            found = i;
    ASSERT_GE(found, 0) << log;
    EXPECT_TRUE(lines[found].contains("ALSA")) << lines[found];
}
