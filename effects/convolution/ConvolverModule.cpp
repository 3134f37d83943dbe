/*
 * Convolves stereo audio with a cabinet response that is either read from a file or generated from
 * a seed. Changes made from the panel or by loading a resource rebuild the response under
 * buildLock and publish a new processor together with its seed; Prepare and ProcessAudioFrame
 * adopt that pair, so the audio pass itself takes no buildLock. Seed 0 marks a response that came
 * from a file. PaintBody drives the buttons, including a timed search for a seed whose spectrum
 * resembles the reference, and redraws the two spectrum panels when the reference or the seed
 * changes.
 */
#include "effects/convolution/ConvolverModule.h"

#include "core/ByteBuffer.h"
#include "core/CanvasColor.h"
#include "core/DrawList.h"
#include "core/DspHelpers.h"
#include "core/STFT.h"
#include "core/StateTextNode.h"
#include "core/Texture.h"
#include "core/juce/ReverbImpulse.h"
#include "effects/convolution/ImpulseResponseFile.h"
#include "effects/convolution/SeedText.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>

namespace
{
// Number of samples Spectrum looks at, and the length given to the buffer of the seed search; at
// 44100 Hz it spans about 11.6 ms.
constexpr int kFrame = 512;

CanvasColor ToCanvasColor(juce::Colour colour)
{
    CanvasColor c;
    c.r = colour.getRed();
    c.g = colour.getGreen();
    c.b = colour.getBlue();
    c.a = colour.getAlpha();
    return c;
}

bool IsDigitsOnly(const juce::String& text)
{
    // containsOnly is also true for an empty string, so an empty reference is handled as a seed
    // and not as a path.
    return text.containsOnly("0123456789");
}

bool PressedIn(const MouseState& mouse, const Sprite& rect)
{
    return mouse.justPressed != 0 && mouse.mute == 0 && mouse.Over(rect);
}
} // namespace

// ---------------------------------------------------------------------------
// Construction

void ConvolverModule::CreateWidgets()
{
    similarButton = api.CreateButton("SIMILAR TO REFERENCE");
    randomButton = api.CreateButton("RANDOM");
    referenceButton = api.CreateButton("SET AS REFERENCE");
    currentDisplay = api.CreateTexture(kTextureDrawn);
    referenceDisplay = api.CreateTexture(kTextureDrawn);
}

ConvolverModule::ConvolverModule(ModuleAPI& moduleApi, const LoadData& data)
    : OndrelModule(moduleApi, kModuleKindAudio), name("Cabinet")
{
    CreateWidgets();
    if (data.state == nullptr || !LoadState(data))
    {
        if (data.begin != nullptr && data.end > data.begin)
            ReceiveData(data.begin, static_cast<int32_t>(data.end - data.begin)); // ignored: the seed stays 0
        else
            seed.store(kDefaultSeed);
    }
    // LoadState sets the path before it reads the file, so a state that names a file skips this
    // step even when the read failed, and no generated cabinet takes the file's place.
    if (mode == 1 && GetImpulsePath().isEmpty())
    {
        const juce::ScopedLock hold(buildLock);
        impulseRate = 44100;
        GenerateCabinet(mode, seed.load(), impulse);
    }
    PrepareFromEngineRate();
}

ConvolverModule::ConvolverModule(ModuleAPI& moduleApi, int kind, const juce::String& path)
    : OndrelModule(moduleApi, kModuleKindAudio), mode(kind), impulsePath(path)
{
    CreateWidgets();
    const juce::File file = ImpulseResponseFile::FileForPath(path);
    name = file.getFileNameWithoutExtension();
    // A file that gives no audio leaves the response empty: the cabinet is
    // silent until another one is chosen.
    ReadImpulseFile(file, ImpulseResponseFile(), impulse, impulseRate);
    PrepareFromEngineRate();
}

ConvolverModule::ConvolverModule(ModuleAPI& moduleApi, const juce::String& cabinetName, int kind, int64_t cabinetSeed)
    : OndrelModule(moduleApi, kModuleKindAudio), mode(kind), name(cabinetName)
{
    CreateWidgets();
    seed.store(cabinetSeed);
    if (mode == 1)
    {
        impulseRate = 44100;
        GenerateCabinet(mode, cabinetSeed, impulse);
    }
    // Without another reference the cabinet becomes its own, named by its seed text, or by the
    // path when the seed is 0.
    if (identityText.isEmpty())
        identityText = CurrentImpulseResponseName();
    PrepareFromEngineRate();
}

// Processors go with the hand-over, on this (non-audio) thread.
ConvolverModule::~ConvolverModule() = default;

bool ConvolverModule::ReadImpulseFile(const juce::File& file, const ImpulseResponseFile& reader,
                                      juce::AudioBuffer<float>& destination, int& rate)
{
    juce::String message;
    if (reader.Read(file, destination, rate, message))
        return true;
    api.Log(message.toStdString(), true);
    return false;
}

void ConvolverModule::PrepareFromEngineRate()
{
    int rate = 0, frames = 0;
    api.GetSampleRate(rate, frames);
    // Without a rate or block size no processor is made here; Prepare then creates it once it is
    // called with real values.
    if (rate <= 0 || frames <= 0)
        return;
    deviceRate.store(rate);
    blockSize.store(frames);
    // Set-up: no audio runs through this module yet.
    const juce::ScopedLock hold(buildLock);
    processors.ActiveSlot() = MakeProcessor(rate, frames);
}

// Both callers hold buildLock, since impulse and impulseRate must belong together while the
// processor is built from them. setPlayConfigDetails comes first because it sets the rate and
// block size that Prepare later compares with getSampleRate and getBlockSize.
std::shared_ptr<ConvolverProcessor> ConvolverModule::MakeProcessor(int rate, int frames)
{
    auto processor = std::make_shared<ConvolverProcessor>(&impulse, impulseRate);
    processor->setPlayConfigDetails(2, 2, rate, frames);
    processor->prepareToPlay(rate, frames);
    return processor;
}

// Builds the processor on the calling thread and hands it over with its seed. The seed member is
// not written here: it follows when the audio side adopts the processor, so the two change
// together. The caller must have put the new response into impulse beforehand.
void ConvolverModule::InstallProcessor(int64_t newSeed)
{
    const juce::ScopedLock hold(buildLock);
    processors.Publish(MakeProcessor(juce::roundToInt(deviceRate.load()), blockSize.load()), newSeed);
}

// ---------------------------------------------------------------------------
// Names and state

juce::String ConvolverModule::CurrentImpulseResponseName() const
{
    // The result is either a seed as text or a file path, the two forms that
    // AnalyseImpulseResponseFile tells apart when the name comes back as the reference.
    const int64_t current = seed.load();
    if (current != 0)
        return juce::String(SeedToText(static_cast<uint64_t>(current)));
    return GetImpulsePath();
}

juce::String ConvolverModule::GetImpulsePath() const
{
    const juce::ScopedLock hold(buildLock);
    return impulsePath;
}

juce::String ConvolverModule::GetIdentityText() const
{
    const juce::ScopedLock hold(buildLock);
    return identityText;
}

int ConvolverModule::GetImpulseRate() const
{
    const juce::ScopedLock hold(buildLock);
    return impulseRate;
}

// Returns a copy made under the lock, so the caller can go on using it while another response is
// being built.
juce::AudioBuffer<float> ConvolverModule::GetImpulseCopy() const
{
    const juce::ScopedLock hold(buildLock);
    return impulse;
}

bool ConvolverModule::SaveState(ByteBuffer& writer, FileTree*)
{
    const int64_t current = seed.load();
    // The seed is written even when it is 0; on loading, this entry alone makes LoadState succeed,
    // so a missing impulse file does not bring in the default seed.
    writer.WriteKeyText("seed : ", SeedToText(static_cast<uint64_t>(current)).c_str(), true);
    // A cabinet read from a file keeps its file, so that it comes back as it
    // was heard rather than as the cabinet of seed 0.
    const juce::String path = GetImpulsePath();
    if (current == 0 && path.isNotEmpty())
        writer.WriteKeyText("file : ", ("\"" + path.toStdString() + "\"").c_str(), true);
    return true;
}

bool ConvolverModule::LoadState(const LoadData& data)
{
    const StateTextNode* node = data.state;
    if (node == nullptr)
        return false;
    bool accepted = false;
    for (int32_t i = 0; i < node->childCount; ++i)
    {
        const StateTextNode* entry = node->Child(i);
        if (entry == nullptr)
            continue;
        if (entry->name == "seed")
        {
            // A seed entry without a value counts as seed 0.
            seed.store(
                static_cast<int64_t>(entry->childCount >= 1 ? ParseSeedText(entry->Child(0)->GetText(false)) : 0));
            accepted = true;
        }
        else if (entry->name == "file")
        {
            const std::string text = entry->childCount == 1 ? entry->Child(0)->GetText(true) : std::string();
            const juce::String path = juce::String::fromUTF8(text.c_str());
            // The lock covers the read as well, because ReadImpulseFile writes straight into
            // impulse and impulseRate. The path is kept when the read fails, so while the seed is
            // 0 the next SaveState still names the file.
            const juce::ScopedLock hold(buildLock);
            impulsePath = path;
            if (ReadImpulseFile(ImpulseResponseFile::FileForPath(path), ImpulseResponseFile(), impulse, impulseRate))
                accepted = true;
        }
    }
    return accepted;
}

std::string ConvolverModule::LoadResource(const std::string& resource)
{
    const juce::String path = juce::String::fromUTF8(resource.c_str());
    const juce::File file = ImpulseResponseFile::FileForPath(path);
    if (!path.endsWithIgnoreCase(".wav"))
        return "Wrong IR file format";
    try
    {
        ImpulseResponseFile reader;
        reader.keepSeconds = 5.0;
        juce::AudioBuffer<float> samples;
        int rate = 0;
        // Reading into local variables keeps the slow file access outside the lock and leaves the
        // current response in place when the file cannot be read. Only the exchange below needs
        // the lock.
        if (!ReadImpulseFile(file, reader, samples, rate))
            return "Could not read IR file format";
        {
            const juce::ScopedLock hold(buildLock);
            impulsePath = path;
            impulse = std::move(samples);
            impulseRate = rate;
        }
        // Publishing seed 0 makes the path the name of the response once the processor is adopted.
        // The empty string returned afterwards means success.
        InstallProcessor(0);
        return {};
    }
    catch (const std::exception&)
    {
        return "Wrong IR file format";
    }
}

// ---------------------------------------------------------------------------
// Audio

void ConvolverModule::Prepare(bool, int32_t rate, int32_t frames)
{
    deviceRate.store(rate);
    blockSize.store(frames);
    int64_t adopted = 0;
    // A waiting processor is adopted before the check below, so that the rate and block size are
    // compared with those of the newest one.
    if (processors.Adopt(adopted))
        seed.store(adopted);
    // This is a reference to the slot itself, so the assignment further down installs the new
    // processor.
    auto& active = processors.ActiveSlot();
    if (active != nullptr && rate == juce::roundToInt(active->getSampleRate()) && frames == active->getBlockSize())
        return;
    // Only reached when the module was made before the engine had a rate, or
    // the rate or block size changed.
    if (active == nullptr)
        active = std::make_shared<ConvolverProcessor>(&impulse, impulseRate);
    active->setPlayConfigDetails(2, 2, rate, frames);
    active->prepareToPlay(rate, frames);
}

OndrelFrame* ConvolverModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    int64_t adopted = 0;
    if (processors.Adopt(adopted))
        seed.store(adopted);
    ConvolverProcessor* processor = processors.Active();
    // Without a processor, a stereo area or samples, the frame goes back with its audio unchanged.
    if (processor == nullptr)
        return frame;
    SignalBlock::StereoArea* area = block.AsStereo();
    if (area == nullptr)
        return frame;
    const int n = area->count;
    if (n <= 0)
        return frame;
    // The processor takes a block longer than it was prepared for in pieces.
    float* channels[2] = {area->left, area->right};
    // The buffer only refers to the block's own channel memory, so processBlock writes its result
    // in place and nothing is copied back.
    juce::AudioBuffer<float> buffer(channels, 2, n);
    processor->processBlock(buffer, midi);
    return frame;
}

// ---------------------------------------------------------------------------
// Cabinets and spectra

void ConvolverModule::GenerateCabinet(int kind, int64_t cabinetSeed, juce::AudioBuffer<float>& buffer)
{
    // The 44100 must agree with the impulseRate that is set wherever the result is kept in
    // impulse. Saved states hold only the seed, so changing an argument can alter how a stored
    // cabinet sounds; that includes 0.95f, which as a double is slightly below 0.95.
    GenerateReverbImpulse(kind, cabinetSeed, 1, 44100, 0.0, 0.0, 0.002, 0.009, static_cast<double>(0.95f), buffer);
}

void ConvolverModule::Spectrum(const juce::AudioBuffer<float>& buffer, float* out)
{
    float frame[kFrame] = {};
    if (buffer.getNumChannels() > 0)
    {
        // Only the first channel counts, and a response shorter than the frame is padded with the
        // zeros already there.
        const int n = std::min(kFrame, buffer.getNumSamples());
        if (n > 0)
            std::memcpy(frame, buffer.getReadPointer(0), sizeof(float) * static_cast<size_t>(n));
    }
    // One instance per thread is built on first use and then reused, which matters in the seed
    // search, where this runs once per candidate.
    thread_local STFT stft(kFrame, kFrame, 0, false);
    stft.Push(frame, kFrame, 1.0f);
    stft.Analyse(out, kSpectrumBins - 1);
    // Analyse is asked for one value less than the array holds, so the last one is set by hand
    // before the scaling reads it.
    out[kSpectrumBins - 1] = 0.0f;
    NormalizeAbsSum(out, kSpectrumBins, 1.0f);
}

float ConvolverModule::SpectrumError(const float* spectrum, const float* target)
{
    float error = 0.0f;
    for (int i = 0; i < 128; ++i)
    {
        const float d = spectrum[i] - target[i];
        // Low bins weigh most: a difference of 0.1 adds 1.28 in bin 0 but only 0.01 in bin 127.
        // Bins from 128 on are ignored, and both arrays need at least 128 values.
        error += static_cast<float>(128 - i) * d * d;
    }
    return error;
}

int64_t ConvolverModule::FindSimilarSeed(int kind, const float* target, double seconds,
                                         juce::AudioBuffer<float>& buffer)
{
    float goal[kSpectrumBins];
    // The target is copied so that it can be scaled like the candidates' spectra without changing
    // the caller's array, which must hold kSpectrumBins values.
    std::memcpy(goal, target, sizeof goal);
    NormalizeAbsSum(goal, kSpectrumBins, 1.0f);
    juce::Random random;
    const double start = juce::Time::getMillisecondCounterHiRes();
    const auto elapsed = [&] { return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0; };
    int64_t best = 0;
    float bestError = 100000.0f;
    float spectrum[kSpectrumBins];
    if (elapsed() < seconds)
    {
        for (int tried = 1;; ++tried)
        {
            int64_t candidate = 0;
            // Zero and negative values are drawn again, since seed 0 is reserved for responses
            // from a file.
            do
                candidate = random.nextInt64();
            while (candidate < 1);
            GenerateCabinet(kind, candidate, buffer);
            Spectrum(buffer, spectrum);
            const float error = SpectrumError(spectrum, goal);
            if (error < bestError)
            {
                best = candidate;
                bestError = error;
            }
            // The clock is read only after every 100th candidate, so the search overruns its time
            // by up to one such batch. With seconds at 0 or less the loop is never entered and
            // best stays 0.
            if (tried % 100 == 0 && elapsed() >= seconds)
                break;
        }
    }
    // The buffer still holds the last candidate tried, so the best one has to be generated once
    // more.
    GenerateCabinet(kind, best, buffer);
    return best;
}

void ConvolverModule::AnalyseCurrentImpulseResponse(float* out)
{
    const juce::ScopedLock hold(buildLock);
    Spectrum(impulse, out);
}

void ConvolverModule::AnalyseImpulseResponseFile(int kind, const juce::String& reference, double seconds)
{
    float target[kSpectrumBins] = {};
    if (IsDigitsOnly(reference))
    {
        juce::AudioBuffer<float> cabinet(1, kFrame);
        cabinet.clear();
        GenerateCabinet(kind, static_cast<int64_t>(ParseSeedText(reference.toStdString())), cabinet);
        Spectrum(cabinet, target);
    }
    else
    {
        const juce::File file = ImpulseResponseFile::FileForPath(reference);
        if (file.existsAsFile())
        {
            // A file that is no readable WAV leaves the target at zero.
            juce::WavAudioFormat wav;
            // The format takes over the released stream and, because of the true, deletes it when
            // it cannot open it.
            std::unique_ptr<juce::AudioFormatReader> reader(
                wav.createReaderFor(file.createInputStream().release(), true));
            if (reader != nullptr)
            {
                // Both channels are read, but Spectrum uses just the first 512 samples of channel
                // 0.
                juce::AudioBuffer<float> head(2, 4096);
                head.clear();
                reader->read(&head, 0, 4096, 0, true, true);
                Spectrum(head, target);
            }
        }
    }
    // The lock is held for the whole search because the candidates are generated directly in
    // impulse. Other users of buildLock wait that long, whereas ProcessAudioFrame goes on with the
    // processor it has.
    const juce::ScopedLock hold(buildLock);
    impulseRate = 44100;
    impulse.setSize(1, kFrame);
    impulse.clear();
    seed.store(FindSimilarSeed(kind, target, seconds, impulse));
}

void ConvolverModule::DrawSpectrumPanel(const char* caption, Texture* texture, const float* values)
{
    if (texture == nullptr)
        return;
    texture->Clear();
    DrawList* layer = texture->GetLayer(0);
    if (layer == nullptr)
        return;
    layer->ColourRoundedRect(0.01f, 0.01f, 0.98f, 0.98f, 0.03f, 0.0f, ColorGrey(0.2f));
    // 128 rows of this height make 0.94, so the stripes run from 0.03 to 0.97, starting with bin
    // 127 and ending with bin 0.
    const float step = 0.00734375f;
    float y = 0.03f;
    for (int i = 127; i >= 0; --i, y += step)
    {
        // The root lifts weak bins: 0.01 gives about 0.55, and from 1/30 upwards the stripe has
        // full brightness. Negative values are cut to 0 before the root.
        const float brightness = std::sqrt(30.0f * std::max(0.0f, values[i]));
        layer->ColourRect(0.02f, y, 0.96f, step, 0.0f,
                          ToCanvasColor(juce::Colours::grey.withBrightness(std::min(1.0f, brightness))));
    }
    layer->SetColour(ColorGrey(GetStyle().firstLevel));
    layer->Text(caption, 0.0f, 0.05f, 1.0f, 0.2f, 1, 1);
}

// ---------------------------------------------------------------------------
// Panel

void ConvolverModule::Randomize()
{
    juce::Random random;
    int64_t candidate = 0;
    do
        candidate = random.nextInt64();
    while (candidate < 1);
    {
        const juce::ScopedLock hold(buildLock);
        impulse.setSize(0, 0);
        impulseRate = 44100;
        GenerateCabinet(mode, candidate, impulse);
    }
    // The candidate travels with the processor, so the seed, and with it the panel, changes only
    // after the audio side has adopted it.
    InstallProcessor(candidate);
}

void ConvolverModule::SetAsReference()
{
    // The name is fetched first and the lock then covers only the assignment. For a generated
    // cabinet the reference is its seed text, for one from a file its path.
    const juce::String current = CurrentImpulseResponseName();
    const juce::ScopedLock hold(buildLock);
    identityText = current;
}

void ConvolverModule::SimilarToReference(double seconds)
{
    // The search has already put its result into impulse and seed when it returns; what remains is
    // to build a processor from it and publish that.
    AnalyseImpulseResponseFile(mode, GetIdentityText(), seconds);
    InstallProcessor(seed.load());
}

void ConvolverModule::PaintBody(const Sprite& layout, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(layout, mouse, loop);
    processors.CollectRetired();
    const Sprite panel = layout.ScaledWidth(0.9f);
    const Sprite row = panel.RowSpan(0.43f, 0.2f);
    const Sprite similar = row.LeftPart(0.5f).BottomPart(0.5f);
    const Sprite random = row.LeftPart(0.5f).RowSpan(0.0f, 0.5f);
    const Sprite reference = row.RightPart(0.5f).BottomPart(0.5f);
    const Sprite current = panel.RowSpan(0.11f, 0.3f);
    const Sprite referencePanel = panel.RowSpan(0.66f, 0.3f);

    api.DrawSprite(similar, similarButton, 0.0f, 0.0f);
    if (PressedIn(mouse, similar))
        SimilarToReference(1.0);
    api.DrawSprite(random, randomButton, 0.0f, 0.0f);
    if (PressedIn(mouse, random))
        Randomize();
    api.DrawSprite(reference, referenceButton, 0.0f, 0.0f);
    if (PressedIn(mouse, reference))
        SetAsReference();

    const juce::String referenceName = GetIdentityText();
    if (referenceName != displayedReference)
    {
        displayedReference = referenceName;
        // The reference spectrum is taken from the current response, which is the right one just
        // after SetAsReference has named that response. The buttons are handled above, so a press
        // shows in this same paint.
        AnalyseCurrentImpulseResponse(referenceSpectrum);
        DrawSpectrumPanel("REFERENCE CABINET", referenceDisplay, referenceSpectrum);
    }
    const int64_t currentSeed = seed.load();
    // After a similarity search the seed is already new here, while after Randomize it changes
    // with the adoption, so that panel may follow in a later paint.
    if (currentSeed != displayedSeed)
    {
        displayedSeed = currentSeed;
        AnalyseCurrentImpulseResponse(currentSpectrum);
        DrawSpectrumPanel("CURRENT CABINET", currentDisplay, currentSpectrum);
    }
    api.DrawSprite(current, currentDisplay, 0.0f, 0.0f);
    api.DrawSprite(referencePanel, referenceDisplay, 0.0f, 0.0f);
}
