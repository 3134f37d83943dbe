/*
 * Runs a convolution reverb whose response comes from a seed or from an audio file. Building a
 * response happens under buildLock and ends in InstallProcessor, which publishes a prepared
 * convolver; ProcessAudioFrame picks it up without taking that lock. A non-empty impulsePath marks
 * a file response and decides what is saved and which knobs are drawn. Loading state or data only
 * stores the seed, path and mix, and the constructor builds from them afterwards. The displayStale
 * flag asks the paint pass for a new picture.
 */
#include "effects/convolution/ReverbModule.h"

#include "core/ByteBuffer.h"
#include "core/CanvasColor.h"
#include "core/DrawList.h"
#include "core/StateTextNode.h"
#include "core/Texture.h"
#include "effects/convolution/ImpulseResponseFile.h"
#include "effects/convolution/ReverbImpulseFromSeed.h"
#include "effects/convolution/SeedText.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Indexed by parameter number; parameter 1 has no caption, and DrawParameter leaves it out.
const char* const kCaptions[5] = {"DRY / WET", nullptr, "ROOM SIZE", "DAMPING", "REFLECTION"};

// Position and size are fractions of the panel.
struct KnobCell
{
    int parameter;
    float x, y, w, h;
};
constexpr KnobCell kSeedKnobs[3] = {
    {2, 0.0f, 0.38f, 0.33f, 0.22f},
    {3, 0.33f, 0.38f, 0.33f, 0.22f},
    {4, 0.67f, 0.38f, 0.33f, 0.22f},
};
constexpr KnobCell kDryWetKnob = {0, 0.2f, 0.71f, 0.6f, 0.28f};

// Reads a seed byte as a percentage: 30 gives 0.3, and everything from 100 to 255 gives 1.
float SeedByteShare(uint64_t value, int byte)
{
    return std::min(1.0f, static_cast<float>((value >> (8 * byte)) & 0xff) / 100.0f);
}
} // namespace

ReverbModule::ReverbModule(ModuleAPI& moduleApi, const LoadData& data) : OndrelModule(moduleApi, kModuleKindReverb)
{
    generateButton = api.CreateButton("GENERATE");
    displayTexture = api.CreateTexture(kTextureDrawn);
    impulse.setSize(0, 0);

    modulations[0].SetValue(0.5);
    api.SetPortType(0, 0, kPortValue);
    int rate = 0, frames = 0;
    api.GetSampleRate(rate, frames);
    // Stored before any build, because InstallProcessor prepares the convolver from these two
    // values.
    sampleRate.store(rate);
    frameSize.store(frames);
    // Without a known rate or with an unusual frame size the module waits for
    // a response given later (GENERATE or a file).
    if (rate == 0 || (frames != 128 && frames != 256))
        return;

    // Sources are tried in order: saved state, then raw data, then the default seed. A state with
    // neither file nor seed counts as not loaded, although its dry/wet value has been applied by
    // then.
    if (data.state == nullptr || !LoadState(data))
    {
        if (data.begin != nullptr && data.end > data.begin)
        {
            ReceiveData(data.begin, static_cast<int32_t>(data.end - data.begin));
        }
        else
        {
            BuildImpulseResponseFromSeed(kDefaultSeed);
            SetKnobsFromSeed(seed.load());
            return;
        }
    }
    // A path wins over a seed if both were loaded. If the file is refused, no processor is
    // published here and the path stays stored, so the next save still writes it.
    const juce::String path = GetImpulsePath();
    if (path.isNotEmpty())
        LoadImpulseResponseFile(ImpulseResponseFile::FileForPath(path));
    else
        BuildImpulseResponseFromSeed(seed.load());
    SetKnobsFromSeed(seed.load());
}

// Processors go with the hand-over, on this (non-audio) thread.
ReverbModule::~ReverbModule() = default;

// The inverse of the packing in Generate: bytes 7, 6 and 5 go to knobs 2, 3 and 4. A seed of 0, as
// set for a file response, turns all three to 0.
void ReverbModule::SetKnobsFromSeed(uint64_t value)
{
    modulations[2].SetValue(SeedByteShare(value, 7));
    modulations[3].SetValue(SeedByteShare(value, 6));
    modulations[4].SetValue(SeedByteShare(value, 5));
}

// Stores the seed and moves the knobs but builds nothing; the response stays as it was until a
// build follows.
void ReverbModule::SetSeed(uint64_t newSeed)
{
    seed.store(newSeed);
    SetKnobsFromSeed(newSeed);
}

juce::String ReverbModule::GetImpulsePath() const
{
    const juce::ScopedLock hold(buildLock);
    return impulsePath;
}

// Copies the whole buffer under the lock, so the caller can read it while another build replaces
// the response.
juce::AudioBuffer<float> ReverbModule::GetImpulseCopy() const
{
    const juce::ScopedLock hold(buildLock);
    return impulse;
}

// The caller must hold buildLock and have set impulse, impulseRate and seed before, since the
// convolver is prepared from the first two and published under the third.
void ReverbModule::InstallProcessor()
{
    // The processor reads the impulse response only here, while it is being
    // prepared under the build lock, never once it is published.
    const int rate = sampleRate.load();
    // Keeps the size usable for preparation even if the stored frame size is 0 or above
    // kMaxFrames.
    const int frames = std::clamp(frameSize.load(), 1, kMaxFrames);
    auto processor = std::make_shared<ConvolverProcessor>(&impulse, impulseRate);
    processor->setPlayConfigDetails(2, 2, rate, frames);
    processor->prepareToPlay(rate, frames);
    processors.Publish(std::move(processor), static_cast<int64_t>(seed.load()));
}

// Leaves impulsePath alone, so a caller switching from a file to a seed has to clear it, as
// Generate does.
void ReverbModule::BuildImpulseResponseFromSeed(uint64_t newSeed)
{
    const juce::ScopedLock hold(buildLock);
    ReverbImpulseFromSeed(newSeed, impulse);
    impulseRate = 44100;
    // Set before InstallProcessor, which reads it as the tag of the published processor.
    seed.store(newSeed);
    InstallProcessor();
    displayStale.store(true);
}

// Needs buildLock held, since it writes straight into impulse. On failure both impulse and
// impulseRate keep their values, so they still belong together.
bool ReverbModule::ReadImpulseResponseFile(const juce::File& file)
{
    int rate = 0;
    juce::String message;
    if (!ImpulseResponseFile().Read(file, impulse, rate, message))
    {
        api.Log(message.toStdString(), true);
        return false;
    }
    impulseRate = rate;
    return true;
}

bool ReverbModule::LoadImpulseResponseFile(const juce::File& file)
{
    const juce::ScopedLock hold(buildLock);
    if (!ReadImpulseResponseFile(file))
        return false;
    // A file response has no seed, so 0 stands in its place. This happens only after a successful
    // read; a refused file leaves the seed and the running processor unchanged.
    seed.store(0);
    InstallProcessor();
    displayStale.store(true);
    return true;
}

// Returns an empty string on success and the error text otherwise. The path is stored only once
// the file has loaded, so a refused file keeps the former path for saving.
std::string ReverbModule::LoadResource(const std::string& resource)
{
    const juce::String path = juce::String::fromUTF8(resource.c_str());
    if (!LoadImpulseResponseFile(ImpulseResponseFile::FileForPath(path)))
        return "Can't load " + resource + " as impulse response";
    {
        const juce::ScopedLock hold(buildLock);
        impulsePath = path;
    }
    // The display is redrawn by the next paint pass, on the render thread.
    displayStale.store(true);
    return {};
}

void ReverbModule::Generate()
{
    {
        // Without this the module would still count as playing a file: SaveState would write the
        // path and the seed knobs would stay hidden.
        const juce::ScopedLock hold(buildLock);
        impulsePath.clear();
    }
    const auto percent = [this](int i) {
        // Rounds to the nearest percent, so 0.3 becomes 30 = 0x1E, which SeedByteShare turns back
        // into 0.3.
        return static_cast<uint64_t>(std::floor(modulations[i].Value() * 100.0 + 0.5)) & 0xff;
    };
    const uint64_t a = percent(2), b = percent(3), c = percent(4);
    juce::Random random;
    int64_t draw = 0;
    do
        draw = random.nextInt64();
    while (draw < 1);
    // Only the low 40 bits stay random; higher ones would mix into the knob bytes. Knobs at 1.0,
    // 0.3 and 0.5 give a seed starting 0x641E32, followed by ten random hex digits, so each press
    // makes a new response for the same settings.
    const uint64_t r = static_cast<uint64_t>(draw) & 0xFFFFFFFFFFull;
    BuildImpulseResponseFromSeed(a << 56 | b << 48 | c << 40 | r);
    RefreshImpulseDisplay();
}

void ReverbModule::Prepare(bool, int32_t rate, int32_t blockSize)
{
    // The processor in use keeps its preparation; the next one built uses these.
    sampleRate.store(rate);
    frameSize.store(blockSize);
}

OndrelFrame* ReverbModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    int64_t adoptedSeed = 0;
    // Comes before Active, so a processor switched in here already serves this block.
    processors.Adopt(adoptedSeed);
    ConvolverProcessor* processor = processors.Active();
    if (processor == nullptr)
        return frame;
    const float w = static_cast<float>(renderModulations[0].Value());
    const int n = block.FrameLimit();
    // Besides matching the announced frame size, n must fit the wet arrays, which the copies below
    // fill without further checks.
    if (n != frameSize.load() || n <= 0 || n > kMaxFrames)
        return frame;
    SignalBlock::StereoArea* area = block.AsStereo();
    if (area == nullptr)
        return frame;
    // The convolver works in place, so it gets a copy and the block keeps the dry signal for the
    // mix.
    std::memcpy(wet[0], area->left, sizeof(float) * static_cast<size_t>(n));
    std::memcpy(wet[1], area->right, sizeof(float) * static_cast<size_t>(n));
    // The processor keeps the frame size it was built for; after a Prepare with
    // a larger one it takes the block in pieces of that size.
    float* channels[2] = {wet[0], wet[1]};
    // Wraps the wet arrays without copying, so the processed samples are found in wet afterwards.
    juce::AudioBuffer<float> buffer(channels, 2, n);
    processor->processBlock(buffer, midi);
    // The result is (1 - w) x dry + w x wet: with w = 0.25, dry 0.8 and wet 0.4 it is 0.6 + 0.1 =
    // 0.7. The convolver has run even at w = 0, so its tail is current when the knob is turned up.
    block.ApplyGain(1.0f - w);
    area = block.Stereo();
    if (area == nullptr)
        return frame;
    for (int k = 0; k < n; ++k)
    {
        area->left[k] += w * wet[0][k];
        area->right[k] += w * wet[1][k];
    }
    return frame;
}

// Writes either the file or the seed, never both, under the keys LoadState looks for.
bool ReverbModule::SaveState(ByteBuffer& writer, FileTree*)
{
    const juce::String path = GetImpulsePath();
    bool written = false;
    if (path.isNotEmpty())
        written = writer.WriteKeyText("file : ", ("\"" + path.toStdString() + "\"").c_str(), true);
    // A path the state text cannot hold (a double quote in it) keeps the seed.
    if (!written)
        writer.WriteKeyText("seed : ", SeedToText(seed.load()).c_str(), true);
    SaveParameterCable(writer, "drywet", 0);
    return true;
}

// Returns true only if a file or seed entry was found. Unknown entries are skipped, and of
// repeated ones the last counts.
bool ReverbModule::LoadState(const LoadData& data)
{
    const StateTextNode* node = data.state;
    if (node == nullptr || node->childCount == 0)
        return false;
    bool accepted = false;
    for (int32_t i = 0; i < node->childCount; ++i)
    {
        const StateTextNode* entry = node->Child(i);
        if (entry == nullptr)
            continue;
        if (entry->name == "drywet")
        {
            // An entry that is not a parameter record is read as a plain number, limited to 0..1,
            // with 0 if it has no value.
            if (!LoadParameterState(*this, entry, 0, ParameterRecord()))
            {
                const float v = entry->childCount >= 1 ? ParseFloatOrZero(*entry->Child(0)) : 0.0f;
                modulations[0].SetValue(std::clamp(v, 0.0f, 1.0f));
            }
        }
        else if (entry->name == "file")
        {
            std::string text = entry->childCount >= 1 ? entry->Child(0)->GetText(false) : std::string();
            // Fewer than two characters cannot hold a pair of quotes. The resulting empty path is
            // still accepted, and the constructor then builds from the seed.
            if (text.size() < 2)
                text.clear();
            else
                StripQuotes(text);
            const juce::ScopedLock hold(buildLock);
            impulsePath = juce::String::fromUTF8(text.c_str());
            accepted = true;
        }
        else if (entry->name == "seed")
        {
            SetSeed(entry->childCount >= 1 ? ParseSeedText(entry->Child(0)->GetText(false)) : 0);
            accepted = true;
        }
    }
    return accepted;
}

// Layout: a kind byte, then for 'e' an 8-byte seed or for 'd' a path ended by a zero byte, then
// the mix as a 4-byte float, numbers in little-endian order. Only null or empty input returns
// false.
bool ReverbModule::ReceiveData(const uint8_t* bytes, int32_t size)
{
    if (bytes == nullptr || size <= 0)
        return false;
    juce::MemoryInputStream in(bytes, static_cast<size_t>(size), false);
    const int kindByte = in.readByte();
    if (kindByte == 'e')
    {
        SetSeed(static_cast<uint64_t>(in.readInt64()));
    }
    else if (kindByte == 'd')
    {
        juce::MemoryBlock path;
        // Also stops at the end of the data, so a path without its zero byte is taken whole; the
        // mix read after it is then 0.
        while (!in.isExhausted())
        {
            const char c = in.readByte();
            if (c == 0)
                break;
            path.append(&c, 1);
        }
        const juce::ScopedLock hold(buildLock);
        impulsePath =
            juce::String::fromUTF8(static_cast<const char*>(path.getData()), static_cast<int>(path.getSize()));
    }
    else
    {
        // An unknown kind takes the default seed and leaves the mix as it is, since the layout of
        // the rest is not known.
        SetSeed(kDefaultSeed);
        return true;
    }
    const float mix = in.readFloat();
    // NaN would pass through clamp unchanged, because its comparisons are all false, so non-finite
    // values become 0 first.
    modulations[0].SetValue(std::isfinite(mix) ? std::clamp(mix, 0.0f, 1.0f) : 0.0f);
    return true;
}

void ReverbModule::BuildPanel(const std::string& displayName)
{
    OndrelModule::BuildPanel(displayName);
    RefreshImpulseDisplay();
}

void ReverbModule::RefreshImpulseDisplay()
{
    // Cleared before the response is read: a build finishing during the drawing sets the flag
    // again and gets its own redraw. Clearing it at the end could lose that request.
    displayStale.store(false);
    if (displayTexture == nullptr)
        return;
    const juce::ScopedLock hold(buildLock);
    const int length = impulse.getNumSamples();
    // An empty response returns before Clear, so the last picture stays.
    if (length <= 0 || impulse.getNumChannels() < 1)
        return;
    displayTexture->Clear();
    displayTexture->SetBoxLevel(Texture::Rect{0.0f, 0.0f, 1.0f, 1.0f}, 0.0f);
    if (DrawList* layer = displayTexture->GetLayer(0))
    {
        layer->SetColour(ColorGrey(GetStyle().firstLevel));
        // Shows channel 0 only, and at most its first 9999 samples: of a response of 51200 samples
        // roughly the first fifth.
        layer->Bars(0.05f, 0.0f, 0.9f, 1.0f, 0.02f, impulse.getReadPointer(0), std::min(length, 9999));
    }
}

void ReverbModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    // Replaced processors are collected in the paint pass, which keeps this work out of
    // ProcessAudioFrame.
    processors.CollectRetired();
    if (displayStale.load())
        RefreshImpulseDisplay();

    api.DrawSprite(panel, displayTexture, 0.02f, 0.12f, 0.96f, 0.26f, 0.0f);

    const Sprite button = api.LayoutRect(panel, 0.60f, 0.61f, 0.38f, 0.09f, 0.0f);
    api.DrawSprite(button, generateButton, 0.0f, 0.0f);
    // Builds the new response right here, so the paint pass waits for it. As it clears the path,
    // the seed knobs below appear in the same pass.
    if (mouse.justPressed != 0 && mouse.mute == 0 && mouse.Over(button))
        Generate();

    const auto knob = [&](const KnobCell& cell) {
        const Sprite rect = api.LayoutRect(panel, cell.x, cell.y, cell.w, cell.h, 0.0f);
        api.Knob(rect, cell.parameter, modulations[cell.parameter], mouse);
        if (Texture* texture = parameterTextures[cell.parameter])
            api.DrawSprite(rect, texture, 1.0f, static_cast<float>(modulations[cell.parameter].Value()));
        return rect;
    };
    // Room size, damping and reflection matter only to a seed response, so they are hidden while a
    // file is in use.
    if (GetImpulsePath().isEmpty())
        for (const KnobCell& cell : kSeedKnobs)
            knob(cell);
    const Sprite dryWet = knob(kDryWetKnob);
    api.RegisterWidget(PluginHostID(0), 0, dryWet);
}

void ReverbModule::DrawParameter(int i, Texture* texture, bool selected)
{
    // Keeps the caption lookup inside the array and away from its null entry.
    if (i == 0 || (i >= 2 && i <= 4))
        DrawLabelledControl(i, texture, selected, kCaptions[i], 0);
}
