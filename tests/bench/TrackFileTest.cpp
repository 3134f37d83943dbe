// The offline tracking harness (bin/track_file) on real and forged audio
// files: forged headers cost neither memory nor time, a file cut short is
// tracked as far as it goes with a message, and a file without audio frames
// is an error rather than an empty CSV.
#include "tests/support/SoxBowedTone.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
struct Outcome
{
    bool finished = false;
    int exitCode = -1;
    juce::String output; // stdout and stderr
};

// Runs track_file with the options on input; gives up (and kills it) after
// `seconds`.
Outcome RunTrackFile(const juce::File& input, const juce::File& csv, int seconds = 60,
                     const juce::StringArray& options = {})
{
    juce::ChildProcess child;
    juce::StringArray args{TONVIK_TRACK_FILE_BINARY};
    args.addArray(options);
    args.add(input.getFullPathName());
    args.add(csv.getFullPathName());
    Outcome run;
    if (!child.start(args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    run.output = child.readAllProcessOutput();
    run.finished = child.waitForProcessToFinish(seconds * 1000);
    if (!run.finished)
        child.kill();
    else
        run.exitCode = static_cast<int>(child.getExitCode());
    return run;
}

class TrackFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile("tonvik_track_file");
        ASSERT_TRUE(folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File File(const char* name) const { return folder.getChildFile(name); }

    // A plucked-string-like tone (sox) of the given length at 44.1 kHz.
    juce::File Tone(const char* name, double seconds) const
    {
        const juce::File f = File(name);
        const std::string command = "sox -n -r 44100 -c 1 -b 16 " + f.getFullPathName().quoted().toStdString() +
                                    " synth " + std::to_string(seconds) + " pluck A3 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return f;
    }

    // A sawtooth with a 5.5 Hz vibrato (sox), like a bowed string.
    juce::File BowedTone(const char* name, const char* note, double seconds, int rate) const
    {
        const juce::File f = File(name);
        const std::string target = "-b 16 " + f.getFullPathName().quoted().toStdString();
        EXPECT_EQ(std::system(tonvik::test::SoxBowedToneCommand(note, seconds, rate, target).c_str()), 0);
        return f;
    }

    juce::File folder;
};

// A 16-bit mono WAV at 44.1 kHz: `frames` frames of a 220 Hz sine, with the
// data chunk claiming `dataBytes`.
juce::MemoryBlock WavClaiming(int frames, uint32_t dataBytes)
{
    juce::MemoryOutputStream out;
    out.write("RIFF", 4);
    out.writeInt(36 + 2 * frames);
    out.write("WAVEfmt ", 8);
    out.writeInt(16);
    out.writeShort(1);
    out.writeShort(1);
    out.writeInt(44100);
    out.writeInt(88200);
    out.writeShort(2);
    out.writeShort(16);
    out.write("data", 4);
    out.writeInt(static_cast<int>(dataBytes));
    for (int i = 0; i < frames; ++i)
        out.writeShort(
            static_cast<short>(8000.0 * std::sin(2.0 * juce::MathConstants<double>::pi * 220.0 * i / 44100.0)));
    return out.getMemoryBlock();
}
} // namespace

TEST_F(TrackFile, RealRecordingGivesItsNotes)
{
    const juce::File csv = File("notes.csv");
    const Outcome run = RunTrackFile(Tone("a3.wav", 1.0), csv);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains("audio_s=1.000000")) << run.output;
    EXPECT_FALSE(run.output.contains("header claims")) << run.output;
    juce::StringArray lines;
    lines.addLines(csv.loadFileAsString());
    EXPECT_EQ(lines[0], "onset_s,offset_s,midi_pitch,velocity");
}

// Headers that claim far more frames than the file holds: the frames present
// are tracked, quickly, and the message says the file was cut or forged.
TEST_F(TrackFile, ForgedLengthsTrackTheFramesPresent)
{
    // A real FLAC whose STREAMINFO claims 4,294,967,295 frames.
    const juce::File flac = File("claims.flac");
    {
        const juce::File wav = Tone("tone.wav", 0.5);
        ASSERT_EQ(std::system(("sox " + wav.getFullPathName().quoted().toStdString() + " " +
                               flac.getFullPathName().quoted().toStdString())
                                  .c_str()),
                  0);
        juce::MemoryBlock bytes;
        ASSERT_TRUE(flac.loadFileAsData(bytes));
        // STREAMINFO's last 36 bits before the MD5 (bytes 18 to 25) hold the total.
        uint64_t word = 0;
        for (int i = 0; i < 8; ++i)
            word = word << 8 | static_cast<uint8_t>(bytes[static_cast<size_t>(18 + i)]);
        word = (word & ~0xFFFFFFFFFull) | 0xFFFFFFFFull;
        for (int i = 0; i < 8; ++i)
            bytes[static_cast<size_t>(18 + i)] = static_cast<char>((word >> (56 - 8 * i)) & 0xff);
        ASSERT_TRUE(flac.replaceWithData(bytes.getData(), bytes.getSize()));
    }
    const auto write = [this](const char* name, const juce::MemoryBlock& bytes) {
        const juce::File f = File(name);
        EXPECT_TRUE(f.replaceWithData(bytes.getData(), bytes.getSize()));
        return f;
    };
    const struct
    {
        juce::File file;
        int frames;
        const char* claimed;
    } cases[] = {
        {flac, 22050, "4294967295"},
        {write("all-ones.wav", WavClaiming(4410, 0xFFFFFFFFu)), 4410, "2147483647"},
        {write("2k.wav", WavClaiming(1000, 0x7FFFFFF0u)), 1000, "1073741816"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file.getFileName());
        const juce::File csv = File("out.csv");
        csv.deleteFile();
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const Outcome run = RunTrackFile(c.file, csv);
        ASSERT_TRUE(run.finished) << "still running after 60 s";
        EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - started, 20000.0);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(run.output.contains("ends after " + juce::String(c.frames) + " of the " + c.claimed +
                                        " frames its header claims"))
            << run.output;
        EXPECT_TRUE(run.output.contains("audio_s=" + juce::String(c.frames / 44100.0, 6))) << run.output;
        EXPECT_TRUE(csv.existsAsFile());
    }
}

// A file cut inside its data chunk's header holds no frame: a message and
// no CSV, instead of an empty one.
TEST_F(TrackFile, HeaderCutInsideTheDataChunkIsAnError)
{
    const juce::MemoryBlock whole = WavClaiming(1000, 2000);
    const juce::File cut = File("cut.wav");
    ASSERT_TRUE(cut.replaceWithData(whole.getData(), 42)); // "data" and half its size
    const juce::File csv = File("cut.csv");
    const Outcome run = RunTrackFile(cut, csv);
    ASSERT_TRUE(run.finished);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.output.contains(cut.getFullPathName())) << run.output;
    EXPECT_FALSE(csv.existsAsFile());
}

TEST_F(TrackFile, CelloModuleTracksABowedToneAtAnyRate)
{
    struct Case
    {
        const char* note;
        int pitch;
        int rate;
    };
    const Case cases[] = {{"A3", 57, 44100}, {"E4", 64, 48000}, {"C3", 48, 32000}};
    for (const Case& c : cases)
    {
        const juce::File wav = BowedTone("bowed.wav", c.note, 1.5, c.rate);
        const Outcome check = RunTrackFile(wav, File("unused.csv"), 60, {"--module", "cello", "--rate-check"});
        ASSERT_TRUE(check.finished);
        EXPECT_EQ(check.exitCode, 0) << check.output;
        EXPECT_TRUE(check.output.contains("rate=" + juce::String(c.rate) + " supported=1 module=cello"))
            << check.output;

        const juce::File csv = File("notes.csv");
        const Outcome run = RunTrackFile(wav, csv, 60, {"--module", "cello"});
        ASSERT_TRUE(run.finished);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(run.output.contains("module=cello")) << run.output;
        juce::StringArray lines;
        lines.addLines(csv.loadFileAsString().trim());
        ASSERT_GE(lines.size(), 2) << c.note;
        // The longest note is the tone's.
        double longest = 0.0;
        int pitch = 0;
        for (int i = 1; i < lines.size(); ++i)
        {
            juce::StringArray fields;
            fields.addTokens(lines[i], ",", "");
            const double length = fields[1].getDoubleValue() - fields[0].getDoubleValue();
            if (length > longest)
            {
                longest = length;
                pitch = fields[2].getIntValue();
            }
        }
        EXPECT_EQ(pitch, c.pitch) << c.note;
        EXPECT_GT(longest, 1.3) << c.note; // one note for nearly all of the 1.5 s
    }
}
