// Re-tracking: an audio file named in a loop module's state (made here with
// sox) runs through a cello tracker into the loop; which names are taken,
// where relative names are looked for, the 8,000-block cap, the switches
// afterwards, and a rendered cello clip whose notes come back in the loop.
#include "LooperTestSupport.h"

#include "framework/MotherFileTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace looptest;
using LiveTracks::LiveTracksModule;

namespace
{
juce::File RetrackFolderPath()
{
    return juce::File::getSpecialLocation(juce::File::tempDirectory)
        .getChildFile("tonvik-retrack-" + juce::String(getpid()));
}

juce::File RetrackFolder()
{
    const juce::File folder = RetrackFolderPath();
    folder.createDirectory();
    return folder;
}

// The files made here go when the program ends.
struct RemoveRetrackFolder
{
    ~RemoveRetrackFolder() { RetrackFolderPath().deleteRecursively(); }
} removeRetrackFolder;

bool RunShell(const std::string& command)
{
    return std::system((command + " > /dev/null 2>&1").c_str()) == 0;
}

// A sine of the given number of samples at 44,100 Hz, written by sox.
juce::File Sine(const std::string& name, int64_t samples, double hz = 220.0)
{
    const juce::File file = RetrackFolder().getChildFile(name);
    if (!file.existsAsFile())
        RunShell("sox -r 44100 -c 1 -n -b 16 '" + file.getFullPathName().toStdString() + "' synth " +
                 std::to_string(samples) + "s sine " + std::to_string(hz) + " vol 0.5");
    return file;
}

// The transport API of a player that may run its chains on threads.
class ThreadingAPI : public TransportAPI
{
public:
    bool IsMultiThreaded() override { return multiThreaded; }
    bool multiThreaded = false;
};

// A looper restored from state lines (and a folder), on its own API pair.
struct RetrackedLooper
{
    RetrackedLooper(const std::string& lines, FileTree* folder = nullptr, int tempo = 120, bool multiThreaded = false)
        : proxy(&parent, 5)
    {
        parent.transport.tempo = tempo;
        parent.multiThreaded = multiThreaded;
        state = ParseState(lines);
        LoadData data;
        data.state = state.get();
        data.folder = folder;
        looper = std::make_unique<LooperModule>(proxy, 30, data);
    }
    double Parameter(int i) const { return looper->modulations[i].Value(); }
    // The switches as re-tracking leaves them.
    void ExpectSwitchesSet() const
    {
        EXPECT_EQ(Parameter(LiveTracksModule::kPlayback), 1.0);
        EXPECT_EQ(Parameter(LiveTracksModule::kRecord), 0.0);
        EXPECT_EQ(Parameter(LiveTracksModule::kClear), 0.0);
        EXPECT_DOUBLE_EQ(Parameter(LiveTracksModule::kKnob), 0.5);
        for (int i = LiveTracksModule::kRecordInputA; i <= LiveTracksModule::kPlayInputB; ++i)
            EXPECT_EQ(Parameter(i), 0.0) << i;
    }
    ThreadingAPI parent;
    SecretModuleAPI proxy;
    std::unique_ptr<StateTextNode> state;
    std::unique_ptr<LooperModule> looper;
};

std::string QuotedPath(const juce::File& file)
{
    return "\"" + file.getFullPathName().toStdString() + "\"";
}

// The switches as a hand-written state leaves them before its "notes" line.
const std::string kSwitchesOff = "record : 1.00\nplayback : 0.00\ninputA : 0.70\n";
} // namespace

TEST(Retracking, AMillionSampleWavBecomesA3906BlockLoop)
{
    const juce::File wav = Sine("million.wav", 1000000);
    ASSERT_TRUE(wav.existsAsFile()) << "sox";
    RetrackedLooper r("length : 17\nsamplerate : 48000\nbpm : 90.00\n" + kSwitchesOff + "notes : " + QuotedPath(wav) +
                          "\n",
                      nullptr, 133);
    EXPECT_EQ(r.looper->loopLength.load(), 3906);
    EXPECT_EQ(r.looper->savedSampleRate.load(), 44100);
    EXPECT_EQ(r.looper->savedBpm.load(), 133.0);
    r.ExpectSwitchesSet();
    EXPECT_EQ(r.looper->retracking.load(), 0);
}

// The tracker runs every hop in step with the file also while the player
// runs its chains on threads: the same notes in the same blocks.
TEST(Retracking, AThreadedPlayerGivesTheSameLoop)
{
    const juce::File wav = RetrackFolder().getChildFile("notes.wav");
    ASSERT_TRUE(RunShell("sox -r 44100 -c 1 -n -b 16 '" + wav.getFullPathName().toStdString() +
                         "' synth 0.5 sine 196 vol 0.4 : synth 0.5 sine 262 vol 0.4 : synth 0.5 sine 330 vol 0.4"));
    std::vector<ByteBuffer> entries(2);
    for (const bool threaded : {false, true})
    {
        RetrackedLooper r("notes : " + QuotedPath(wav) + "\n", nullptr, 120, threaded);
        r.looper->Prepare(false, kRate, kBlock);
        r.looper->ProcessNoteFrame(nullptr); // closes the notes still open
        EXPECT_GE(r.looper->events.Size(), 2) << threaded;
        r.looper->WriteRecording(entries[threaded ? 1 : 0]);
    }
    EXPECT_EQ(std::vector<uint8_t>(entries[0].data, entries[0].data + entries[0].size),
              std::vector<uint8_t>(entries[1].data, entries[1].data + entries[1].size));
}

TEST(Retracking, ALongFileStopsAt8000Blocks)
{
    const juce::File wav = Sine("long.wav", 2100000);
    ASSERT_TRUE(wav.existsAsFile()) << "sox";
    RetrackedLooper r("notes : " + QuotedPath(wav) + "\n");
    EXPECT_EQ(r.looper->loopLength.load(), 8000);
}

TEST(Retracking, WhichNamesAreRetracked)
{
    const juce::File wav = Sine("short.wav", 44100);
    ASSERT_TRUE(wav.existsAsFile());
    const juce::File folder = RetrackFolder();
    const juce::File mp3 = folder.getChildFile("short.mp3");
    ASSERT_TRUE(
        RunShell("sox '" + wav.getFullPathName().toStdString() + "' '" + mp3.getFullPathName().toStdString() + "'"));
    const juce::File text = folder.getChildFile("short.txt");
    ASSERT_TRUE(wav.copyFileTo(text));
    const juce::File upper = folder.getChildFile("short.WAV");
    ASSERT_TRUE(wav.copyFileTo(upper));

    {
        RetrackedLooper r("length : 5\n" + kSwitchesOff + "notes : " + QuotedPath(mp3) + "\n");
        // The decoder's padding may add a block or two.
        EXPECT_GE(r.looper->loopLength.load(), 44100 / 256);
        EXPECT_LE(r.looper->loopLength.load(), 44100 / 256 + 8);
        r.ExpectSwitchesSet();
    }
    for (const juce::File& ignored : {text, upper})
    {
        RetrackedLooper r("length : 5\n" + kSwitchesOff + "notes : " + QuotedPath(ignored) + "\n");
        EXPECT_EQ(r.looper->loopLength.load(), 5) << ignored.getFileName();
        EXPECT_EQ(r.Parameter(LiveTracksModule::kRecord), 1.0);
        EXPECT_EQ(r.Parameter(LiveTracksModule::kPlayback), 0.0);
    }
}

TEST(Retracking, AFileThatCannotBeReadMakesNoLoopButSetsTheSwitches)
{
    const juce::File folder = RetrackFolder();
    const juce::File garbage = folder.getChildFile("garbage.wav");
    ASSERT_TRUE(garbage.replaceWithText("not audio at all"));
    const juce::File tooShort = Sine("tiny.wav", 200);
    const juce::File directory = folder.getChildFile("folder.wav");
    ASSERT_TRUE(directory.createDirectory());
    // A pipe without a writer would hold the loading thread for good.
    const juce::File pipe = folder.getChildFile("pipe.wav");
    ASSERT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0600), 0);
    for (const juce::File& file : {garbage, tooShort, directory, pipe, folder.getChildFile("missing.wav")})
    {
        RetrackedLooper r(kSwitchesOff + "notes : " + QuotedPath(file) + "\n");
        EXPECT_EQ(r.looper->loopLength.load(), 0) << file.getFileName();
        EXPECT_TRUE(r.looper->events.Empty());
        r.ExpectSwitchesSet();
    }
}

// A relative name is looked for in the folder the state came from, never in
// the working folder; without a folder on disk it is refused.
TEST(Retracking, RelativeNamesAreTakenFromTheStatesFolder)
{
    const juce::File folder = RetrackFolder().getChildFile("patch folder");
    ASSERT_TRUE(folder.createDirectory());
    ASSERT_TRUE(Sine("relative.wav", 25600).copyFileTo(folder.getChildFile("take.wav")));
    MotherFileTree tree(folder);
    {
        RetrackedLooper r("notes : \"take.wav\"\n", &tree);
        EXPECT_EQ(r.looper->loopLength.load(), 100);
    }
    // The same name from the working folder: refused without a folder.
    const juce::File before = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE(folder.setAsCurrentWorkingDirectory());
    {
        RetrackedLooper r(kSwitchesOff + "notes : \"take.wav\"\n");
        EXPECT_EQ(r.looper->loopLength.load(), 0);
        r.ExpectSwitchesSet();
    }
    before.setAsCurrentWorkingDirectory();
}

namespace
{
struct TrueCelloNote
{
    double onset, offset;
    int pitch;
};

// Renders the development set's first mono cello clip with the evaluation
// generator into the folder; the truth comes in its CSV.
bool RenderCelloClip(const juce::File& folder, juce::File& wav, std::vector<TrueCelloNote>& truth)
{
    const char* fromEnv = std::getenv("TONVIK_EVAL_DIR");
    const std::string eval = fromEnv != nullptr ? fromEnv : std::string(TONVIK_SOURCE_DIR) + "/../shared/eval";
    if (!juce::File(eval + "/gen.py").existsAsFile())
        return false;
    const std::string out = folder.getFullPathName().toStdString();
    std::ofstream script(out + "/one_clip.py");
    script << "import os, random, sys\n"
              "sys.path.insert(0, sys.argv[1])\n"
              "import gen\n"
              "out = sys.argv[2]\n"
              "for idx, (cat, inst, sf) in enumerate(gen.set_composition('dev')):\n"
              "    if (cat, inst) != ('mono', 'cello'):\n"
              "        continue\n"
              "    rng = random.Random(f'dev:1:{idx}')\n"
              "    duration = round(rng.uniform(8, 15), 1)\n"
              "    notes = gen.finish(gen.GENERATORS[cat](rng, inst, rng.uniform(0.3, 0.8), duration - gen.TAIL),\n"
              "                       duration - gen.TAIL)\n"
              "    base = os.path.join(out, 'cello')\n"
              "    program = gen.INSTRUMENTS[inst][0]\n"
              "    gen.write_midi(base + '.mid', notes, program, duration, gen.RELEASE_TC.get((sf, program), 0))\n"
              "    gen.render(base + '.mid', base + '.wav', sf, 44100, duration)\n"
              "    with open(base + '.csv', 'w') as f:\n"
              "        f.writelines(f'{on:.3f},{off:.3f},{p}\\n' for on, off, p, v, _ in notes)\n"
              "    break\n";
    script.close();
    if (!RunShell("/usr/bin/python3 '" + out + "/one_clip.py' '" + eval + "' '" + out + "'"))
        return false;
    wav = folder.getChildFile("cello.wav");
    std::ifstream csv(out + "/cello.csv");
    std::string line;
    while (std::getline(csv, line))
    {
        TrueCelloNote n{};
        char comma = 0;
        std::istringstream in(line);
        if (in >> n.onset >> comma >> n.offset >> comma >> n.pitch)
            truth.push_back(n);
    }
    return wav.existsAsFile() && !truth.empty();
}
} // namespace

TEST(Retracking, ARenderedCelloClipComesBackAsItsNotes)
{
    const juce::File folder = RetrackFolder().getChildFile("cello");
    ASSERT_TRUE(folder.createDirectory());
    juce::File wav;
    std::vector<TrueCelloNote> truth;
    if (!RenderCelloClip(folder, wav, truth))
        GTEST_SKIP() << "the evaluation generator (TONVIK_EVAL_DIR) or fluidsynth is missing";

    RetrackedLooper r("notes : " + QuotedPath(wav) + "\n");
    // Notes still sounding at the end close at the next pass.
    r.looper->Prepare(false, kRate, kBlock);
    r.looper->ProcessNoteFrame(nullptr);
    const int32_t count = r.looper->events.Size();
    ASSERT_GT(count, 0);
    // One loop block per 256 samples; each event starts 4 blocks early.
    const double hopSeconds = 256.0 / 44100.0;
    for (const TrueCelloNote& n : truth)
    {
        bool found = false;
        double nearest = 1e9;
        for (int32_t e = 0; e < count && !found; ++e)
        {
            const LiveTracks::LoopEvent& event = r.looper->events[e];
            std::vector<float> pitches(event.pitch, event.pitch + event.length);
            std::nth_element(pitches.begin(), pitches.begin() + pitches.size() / 2, pitches.end());
            const double onset = (event.start + 4) * hopSeconds;
            if (std::fabs(pitches[pitches.size() / 2] - n.pitch) <= 0.5)
            {
                nearest = std::min(nearest, std::fabs(onset - n.onset));
                found = std::fabs(onset - n.onset) <= 0.25;
            }
        }
        EXPECT_TRUE(found) << "note " << n.pitch << " at " << n.onset << " s; nearest onset of that pitch " << nearest
                           << " s away";
    }
}
