/*
 * Steps through a run of notes on its own and mixes a matching recording for each into the block.
 * A load builds a whole sample set, merges its velocities into the reel's list under the mutex and
 * publishes the set; the next audio pass adopts it before anything else. With the walk on, that
 * pass first advances the generated frame, then uses the voices in it to find the recordings and
 * their read positions. The panel reaches the audio pass through atomics, not through the mutex.
 */
#include "instruments/samplers/AllNotesModule.h"

#include "core/ByteBuffer.h"
#include "core/StateTextNode.h"
#include "core/Texture.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"

#include <algorithm>
#include <iterator>

namespace
{
// Voice ids of every walk, shared by all instances.
std::atomic<int32_t> walkVoiceIds{0};

constexpr float kWalkBrightness = 0.5f;

// What the walk copies its context from when the host hands no frame.
const OndrelFrame kNoInput{};
} // namespace

AllNotesModule::AllNotesModule(ModuleAPI& moduleApi, const LoadData& data) : OndrelModule(moduleApi, kModuleKindMidi)
{
    walkTexture = api.CreateTexture(1);
    selectorTexture = api.CreateTexture(1);
    if (data.state != nullptr)
        LoadState(data);
    else if (data.begin != nullptr && data.end > data.begin)
        ReceiveData(data.begin, static_cast<int32_t>(data.end - data.begin));
}

// The textures belong to the API; the hand-over frees the sample sets.
AllNotesModule::~AllNotesModule() = default;

PanelAppearance AllNotesModule::GetPanelStyle()
{
    PanelAppearance appearance = OndrelModule::GetPanelStyle();
    appearance.width = 1.0f;
    return appearance;
}

std::string AllNotesModule::GetFolder() const
{
    const std::lock_guard<std::mutex> hold(shared);
    return folder;
}

std::set<int32_t> AllNotesModule::GetVelocities() const
{
    const std::lock_guard<std::mutex> hold(shared);
    return velocities;
}

std::string AllNotesModule::LoadFolder(const std::string& path)
{
    std::vector<std::string> skipped;
    // The files are read before the mutex is taken, so the panel's getters do not wait for the
    // disk. A folder without recordings still gives a set, an empty one, which replaces the
    // former.
    std::shared_ptr<AllNotesSampleSet> set = LoadAllNotesFolder(juce::File(path), skipped);
    for (const std::string& file : skipped)
        api.Log("All Notes: skipped damaged file " + file, true);
    {
        const std::lock_guard<std::mutex> hold(shared);
        folder = path;
        for (const AllNotesRecord& r : set->records)
            velocities.insert(r.velocity);
    }
    samples.Publish(std::move(set), 0);
    selectorStale.store(true);
    return {};
}

std::string AllNotesModule::LoadResource(const std::string& path)
{
    const juce::File file(path);
    if (!juce::File::isAbsolutePath(path) || !file.exists())
        return path + kMissing;
    LoadFolder(file.getParentDirectory().getFullPathName().toStdString());
    return {};
}

bool AllNotesModule::SaveState(ByteBuffer& writer, FileTree*)
{
    SaveParameterCable(writer, "enable", 0);
    // LoadState strips these quotes again and skips the entry when nothing is left between them,
    // so a module that has loaded no folder restores without a load.
    writer.WriteKeyText("folder : ", ("\"" + GetFolder() + "\"").c_str(), true);
    return true;
}

bool AllNotesModule::LoadState(const LoadData& data)
{
    if (data.state == nullptr)
        return true;
    const StateTextNode& state = *data.state;
    for (int32_t c = 0; c < state.childCount; ++c)
    {
        const StateTextNode* entry = state.Child(c);
        if (entry == nullptr)
            continue;
        if (entry->name == "enable")
            LoadParameterState(*this, entry, 0, ParameterRecord());
        else if (entry->name == "folder" && entry->childCount == 1)
        {
            std::string value = entry->Child(0)->name;
            if (StripQuotes(value) && !value.empty())
                LoadFolder(value);
        }
    }
    return true;
}

void AllNotesModule::PressWalk()
{
    // The restart flag is set on switching off too, but only a pass with the walk on takes it,
    // because ProcessAudioFrame otherwise returns before AdvanceWalk.
    walk.store(!walk.load());
    restartWalk.store(true);
}

void AllNotesModule::AdvanceWalk(const OndrelFrame& incoming)
{
    // A restart lets the running step run out silently: the voice it had
    // would otherwise stay in the frame, stuck at its age.
    if (restartWalk.exchange(false))
    {
        // walkCounter is left as it is, so the first note waits for the rest of the period: from
        // the initial 1, the first pass makes it 2 and the 1323rd brings it to 1324, which wraps
        // to 0 and starts note 36.
        walkNote = 0;
        walkFrame.notes.count = 0;
    }
    ++walkCounter;
    walkFrame.CopyContext(incoming);
    walkFrame.durationInMs = incoming.durationInMs;
    if (walkCounter >= kWalkPeriod)
    {
        walkCounter = 0;
        // From 0 the walk enters at 36; after 86 it goes on counting to 87 and beyond, where the
        // range test below lets no more voices be added until a restart.
        walkNote = walkNote > 0 ? walkNote + 1 : kFirstNote;
    }
    // With 1324 and 200 this clears the voices from count 1124 on, so a note gets 1124 blocks,
    // counts 0 to 1123.
    if (walkCounter >= kWalkPeriod - kSilentBlocks)
        walkFrame.notes.count = 0;
    if (walkNote <= 0 || walkNote > kLastNote)
        return;
    if (walkCounter == 0)
        walkFrame.notes.AddVoice(walkVoiceIds.fetch_add(1) + 1, walkNote, static_cast<float>(kWalkVelocity), 0);
    for (int v = 0, n = walkFrame.notes.LiveCount(); v < n; ++v)
        walkFrame.notes.voices[v].PushFrame(static_cast<float>(walkNote), static_cast<float>(kWalkVelocity),
                                            kWalkBrightness, walkFrame.durationInMs);
}

OndrelFrame* AllNotesModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    int64_t tag = 0;
    // Adopted before the walk test, so a newly loaded set is taken over even while the walk is
    // off.
    samples.Adopt(tag);
    if (!walk.load(std::memory_order_relaxed))
        return nullptr;
    AdvanceWalk(frame != nullptr ? *frame : kNoInput);
    SignalBlock::StereoArea* stereo = block.AsStereo();
    if (stereo == nullptr)
        return &walkFrame;
    std::fill(std::begin(stereo->left), std::end(stereo->left), 0.0f);
    std::fill(std::begin(stereo->right), std::end(stereo->right), 0.0f);
    const AllNotesSampleSet* set = samples.Active();
    // A voice of age a plays its recording's a-th block of this block's
    // length, while that block lies wholly before the recording's last frame.
    const int64_t n = std::clamp(static_cast<int64_t>(stereo->count), int64_t(0), int64_t(SignalBlock::kMaxFrames));
    for (int v = 0, count = walkFrame.notes.LiveCount(); set != nullptr && n > 0 && v < count; ++v)
    {
        const FrameVoice& voice = walkFrame.notes.voices[v];
        const AllNotesRecord* r = set->Nearest(voice.note, static_cast<int32_t>(voice.velocity));
        const int64_t age = voice.age;
        // With n at 16, age 3 reads frames 32 to 47 and plays only if the record is longer than
        // 48. The position comes from age and n alone, so it is continuous only while the block
        // length stays the same. The products are 64-bit.
        if (r == nullptr || age < 1 || age * n >= r->length)
            continue;
        const float* left = r->left.data() + (age - 1) * n;
        const float* right = r->right.data() + (age - 1) * n;
        for (int64_t i = 0; i < n; ++i)
        {
            stereo->left[i] += left[i];
            stereo->right[i] += right[i];
        }
    }
    return &walkFrame;
}

// Panel ------------------------------------------------------------------------

int AllNotesModule::VelocitySelector::GetNumItems()
{
    const std::lock_guard<std::mutex> hold(module.shared);
    return static_cast<int>(module.velocities.size());
}

std::string AllNotesModule::VelocitySelector::GetItemName(int i)
{
    const std::lock_guard<std::mutex> hold(module.shared);
    // An index past the list's end must not reach std::next, which does not check its range; i
    // counts the velocities in ascending order.
    if (i < 0 || i >= static_cast<int>(module.velocities.size()))
        return "?";
    return std::to_string(*std::next(module.velocities.begin(), i));
}

void AllNotesModule::BuildPanel(const std::string& displayName)
{
    OndrelModule::BuildPanel(displayName);
    if (walkTexture == nullptr)
        return;
    const Texture::Rect whole{0.0f, 0.0f, 1.0f, 1.0f};
    walkTexture->Clear();
    walkTexture->DrawStripRamp(whole, 0.1f, 0.0f, 0.3f, 0.0f, 1.0f);
    walkTexture->FillBox(whole, 0.0f, 0.0f, 0.5f);
    walkTexture->SetBoxLevel(whole, 1.0f);
    walkTexture->DrawText("WALK", whole, 1.0f, 1, 1);
}

Sprite AllNotesModule::WalkButtonCell(ModuleAPI& moduleApi, const Sprite& panel)
{
    return moduleApi.LayoutRect(panel, 0.05f, 0.63f, 0.9f, 0.15f, 0.0f);
}

void AllNotesModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    samples.CollectRetired();
    // exchange clears the flag in the same step, so a load that finishes later in this paint is
    // seen by the next one.
    if (selectorStale.exchange(false))
        velocitySelector.initialised = false;
    if (selectorTexture != nullptr)
        velocitySelector.DrawSelector(api, api.LayoutRect(panel, 0.1f, 0.15f, 0.8f, 0.15f, 0.0f), *selectorTexture,
                                      mouse, GetStyle(), -1);
    const Sprite button = WalkButtonCell(api, panel);
    if (mouse.mute == 0 && mouse.justPressed != 0 && mouse.Over(button))
    {
        PressWalk();
        // The press is used up here, so whatever looks at this mouse state later does not react to
        // it again.
        mouse.justPressed = 0;
        mouse.mute = 1;
    }
    if (walkTexture != nullptr)
        api.DrawSprite(button, walkTexture, 0.0f, IsWalking() ? 1.0f : 0.0f);
}
