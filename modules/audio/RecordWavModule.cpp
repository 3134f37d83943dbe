/*
 * Collects audio blocks in two preallocated channel buffers and saves them as a WAV file at
 * destruction. ProcessAudioFrame appends at recorded, which is both the write position and the
 * length that WriteWavFile saves. The panel snaps the record switch, and the audio pass turns it
 * off when space runs out. WriteWavFile reads the buffers and recorded without a lock, so audio
 * calls must have ended before it runs.
 */
#include "modules/audio/RecordWavModule.h"

#include "core/SignalBlock.h"
#include "core/ThreadRole.h"
#include "core/juce/UserDataDirectory.h"
#include "framework/FileTree.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "framework/PortType.h"
#include "modules/audio/PlaceholderKnob.h"
#include "framework/UserDataFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
constexpr int kStreamBufferBytes = 16384;
} // namespace

const ParameterSpec RecordWavModule::kTable[2] = {
    ParameterSpec::Switch(kRecord, ' ').KeepFace().Default(0.0).Port(kPortValue),
    ParameterSpec::Knob(kGain, "GAIN", 0, GainText).KeepFace().Default(0.85),
};

// Memory from calloc has to go back through free; the default deleter of unique_ptr would use
// delete.
void RecordWavModule::FreeBuffer::operator()(float* samples) const
{
    std::free(samples);
}

// calloc of a block this large maps fresh zero pages from the system without
// writing them: nothing is committed until the audio pass writes a page.
RecordWavModule::Buffer RecordWavModule::MakeBuffer()
{
    auto* samples = static_cast<float*>(std::calloc(static_cast<size_t>(kCapacity), sizeof(float)));
    // Throwing here means a constructed module has both buffers, so the audio pass needs no null
    // check.
    if (samples == nullptr)
        throw std::bad_alloc();
    return Buffer(samples);
}

RecordWavModule::RecordWavModule(ModuleAPI& moduleApi)
    : OndrelModule(moduleApi, kModuleKindAudio), left(MakeBuffer()), right(MakeBuffer())
{
    SetParameterDefaults(kTable);
    SetParameterPorts(kTable);
}

RecordWavModule::~RecordWavModule()
{
    // 44100 frames are discarded and 44101 are written. The buffers are members, so they still
    // exist while this body runs.
    if (recorded > kShortest)
        WriteWavFile();
}

std::string RecordWavModule::GainText(double v)
{
    // v = 0.5 gives 35 - 60 = -25 and the text "-25dB"; values outside 0 to 1 show the end values
    // -60dB and 10dB.
    const double db = std::clamp(v, 0.0, 1.0) * 70.0 - 60.0;
    char text[16];
    std::snprintf(text, sizeof(text), "%idB", static_cast<int>(std::floor(db + 0.5)));
    return text;
}

std::string RecordWavModule::RecordingName(const juce::Time& time)
{
    char name[64];
    // JUCE counts months from 0, hence the + 1. Hour and minute are not padded, so seven minutes
    // past nine ends in "9 7.wav".
    std::snprintf(name, sizeof(name), "rec %d%02d%02d %d %d.wav", time.getYear() - 2000, time.getMonth() + 1,
                  time.getDayOfMonth(), time.getHours(), time.getMinutes());
    return name;
}

juce::File RecordWavModule::FreeRecordingFile(const juce::File& folder, const std::string& name)
{
    // JUCE's file stream would append to an existing file. (JUCE's own
    // getNonexistentSibling would name the next one "name(2)", no space.)
    juce::File file = folder.getChildFile(juce::String::fromUTF8(name.c_str()));
    // The stem comes from the first name, so later tries give "x (2)", "x (3)" and not "x (2)
    // (3)".
    const juce::String stem = file.getFileNameWithoutExtension();
    for (int n = 2; file.exists(); ++n)
        file = folder.getChildFile(stem + " (" + juce::String(n) + ").wav");
    return file;
}

void RecordWavModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    const double s = modulations[kRecord].Value() < 0.5 ? 0.0 : 1.0;
    // Written back so that the stored value and the drawn switch agree; exactly 0.5 counts as on.
    modulations[kRecord].SetValue(s);
    const Sprite cell = api.LayoutRect(panel, 0.2f, 0.705f, 0.6f, 0.29f, 0.0f);
    DrawSwitch(cell, parameterTextures[kRecord], kRecord, static_cast<float>(s), ' ', mouse);
    api.RegisterWidget(PluginHostID(0), kRecord, cell);
}

void RecordWavModule::DrawParameter(int i, Texture* texture, bool selected)
{
    // The range test also guards the modulations index below.
    if (DrawParameterFace(kTable, i, texture, selected) || texture == nullptr || i < 0 || i >= kParameters)
        return;
    DrawPlaceholderKnob(*texture, modulations[i].Value(), selected, GetStyle());
}

void RecordWavModule::Prepare(bool, int32_t rate, int32_t)
{
    // Used only for the file's header, so the last rate given here applies to the whole recording.
    sampleRate = static_cast<double>(rate);
}

OndrelFrame* RecordWavModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    if (renderModulations[kRecord].Value() < 0.5)
        return frame;
    const int32_t n = std::clamp(block.FrameLimit(), 0, SignalBlock::kMaxFrames);
    // With 26,459,900 frames recorded, a block of 128 would reach 26,460,028 and is refused. The
    // test comes before any copy, so neither buffer is written past its end.
    if (recorded + n >= kCapacity)
    {
        modulations[kRecord].SetValue(0.0);
        return frame;
    }
    const size_t bytes = sizeof(float) * static_cast<size_t>(n);
    if (const SignalBlock::StereoArea* stereo = block.Stereo())
    {
        std::memcpy(left.get() + recorded, stereo->left, bytes);
        std::memcpy(right.get() + recorded, stereo->right, bytes);
    }
    else if (const SignalBlock::MonoArea* mono = block.Mono())
    {
        std::memcpy(left.get() + recorded, mono->samples, bytes);
        std::memcpy(right.get() + recorded, mono->samples, bytes);
    }
    else
        return frame;
    // Advanced only after both channels are copied, which keeps them the same length; a block with
    // neither layout returns above and leaves no gap.
    recorded += n;
    return frame;
}

juce::File RecordWavModule::WriteWavFile()
{
    TONVIK_CHECK_THREAD_ROLE(ThreadRole::Message | ThreadRole::Render); // thread-role check
    const std::string name = RecordingName(clock());
    const std::unique_ptr<FileTree> temp = OpenFileTree("Temp", false, true);
    // The fallback path is never written to: it gives the failure message a full file name when
    // the folder could not be opened.
    const juce::File folder(temp != nullptr ? temp->GetFolderPath() : GetUserDataFolder().getChildFile("Temp"));
    const juce::File file = FreeRecordingFile(folder, name);
    // Logs the reason with the path and returns an empty File, the result callers get on each
    // failure.
    const auto fail = [&](const char* what) {
        api.LogText(("Could not write the recording " + file.getFullPathName() + ": " + what).toRawUTF8(), true);
        return juce::File();
    };
    if (temp == nullptr)
        return fail("no folder");

    auto stream = std::make_unique<juce::FileOutputStream>(file, kStreamBufferBytes);
    if (stream->failedToOpen())
        return fail("cannot open the file");
    // A plain pointer is kept because the stream's status is still needed after ownership passes
    // to the writer.
    juce::FileOutputStream* out = stream.get();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(out, sampleRate, 2, 32, juce::StringPairArray(), 0));
    // When JUCE makes no writer, the stream still belongs to this function. It is closed first,
    // since some systems refuse to delete an open file.
    if (writer == nullptr)
    {
        stream.reset();
        file.deleteFile();
        return fail("no WAV writer for this rate");
    }
    stream.release(); // the writer owns it now
    const float* channels[2] = {left.get(), right.get()};
    // Flush runs only if the samples were accepted; either failure makes the result false.
    const bool written = writer->writeFromFloatArrays(channels, 2, recorded) && writer->flush();
    // Must be read before writer.reset(), which destroys the stream that out points to.
    const bool streamOk = written && out->getStatus().wasOk();
    writer.reset(); // completes the header and closes the file
    if (!streamOk)
        return fail("the write failed");
    return file;
}
