/*
 * Plays one file in place of the chain's audio and draws its progress. OpenFile builds a player
 * and publishes it twice: under a lock for ordinary threads and through the hand-over for the
 * audio thread, which adopts it in ProcessAudioFrame. The audio pass reports the played time
 * through an atomic that PaintBody divides by the file length. The timer does the work that
 * belongs on the message thread: video sync, retired players and the folder chooser.
 */
#include "modules/audio/MediaModule.h"

#include "core/SignalBlock.h"
#include "core/StateTextNode.h"
#include "core/Texture.h"
#include "engine/OndrelEngine.h"
#include "framework/ModuleAPI.h"
#include "framework/ModuleKinds.h"
#include "framework/PortType.h"
#include "modules/audio/MediaPlayer.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kProgressBeatFlash = 0.05f; // beats either side of a beat in which the bar lights
} // namespace

const ParameterSpec MediaModule::kTable[1] = {
    ParameterSpec::Switch(kEnable, ' ').Default(1.0).SavedCable("enable").Port(kPortValue),
};

MediaModule::MediaModule(ModuleAPI& moduleApi, OndrelEngine& engine)
    : OndrelModule(moduleApi, kModuleKindMidi), formats(engine.GetAudioFormatManager())
{
    progressTexture = api.CreateTexture(1);
    SetParameterDefaults(kTable);
    SetParameterPorts(kTable);
}

MediaModule::~MediaModule()
{
    // Stopped first, so no tick starts on members that are being destroyed.
    stopTimer();
    // The players' last references go with the hand-over and current; each
    // is destroyed on the message thread (MediaModule::Player::Make).
    if (chooser != nullptr)
    {
        // Ownership moves to a shared pointer because the posted callback must be copyable. On
        // another thread the empty callback carries the chooser to the message thread and destroys
        // it there; otherwise it is destroyed at the end of this block.
        std::shared_ptr<juce::FileChooser> closing(chooser.release());
        auto* messages = juce::MessageManager::getInstanceWithoutCreating();
        if (messages != nullptr && !messages->isThisTheMessageThread())
            juce::MessageManager::callAsync([closing = std::move(closing)] {});
    }
}

void MediaModule::RestoreState(const LoadData& data)
{
    // The raw bytes are a fallback, used only when there is no parsed state or LoadState refuses
    // it.
    if ((data.state == nullptr || !LoadState(data)) && data.begin != nullptr && data.end > data.begin)
        ReceiveData(data.begin, static_cast<int32_t>(data.end - data.begin));
}

void MediaModule::OpenFile(const juce::File& file)
{
    int rate = 0, frames = 0;
    api.GetSampleRate(rate, frames);
    if (rate < 1)
        return;
    std::shared_ptr<Player> player = Player::Make(api, file, static_cast<double>(rate), formats);
    length.store(player->GetLength());
    std::shared_ptr<Player> replaced;
    {
        // Setting current and publishing under one lock keeps both in the same order when two
        // threads open files at once. The lock also guards the counter that gives each published
        // player its own tag.
        const std::lock_guard<std::mutex> hold(playerLock);
        replaced = std::move(current);
        current = player;
        handOver.Publish(std::move(player), ++publishedPlayers);
    }
    // The replaced player is released here, outside the lock: its deletion
    // is posted to the message thread unless this is it.
}

std::shared_ptr<MediaModule::Player> MediaModule::GetPlayer() const
{
    const std::lock_guard<std::mutex> hold(playerLock);
    return current;
}

juce::String MediaModule::QuotedPath(const StateTextNode& entry)
{
    const StateTextNode* value = entry.Child(0);
    if (value == nullptr)
        return {};
    std::string text = value->name;
    // Text without quotes is rejected, not taken as a path.
    if (!StripQuotes(text) || text.empty())
        return {};
    return juce::String::fromUTF8(text.c_str());
}

bool MediaModule::SaveState(ByteBuffer&, FileTree*)
{
    return false;
}

bool MediaModule::LoadState(const LoadData& data)
{
    if (data.state == nullptr)
        return false;
    int rate = 0, frames = 0;
    api.GetSampleRate(rate, frames);
    for (const auto& entry : data.state->children)
    {
        if (entry->name != "file")
            continue;
        const juce::String path = QuotedPath(*entry);
        // juce::File expects an absolute path, so relative ones are skipped. If several entries
        // qualify, each is opened in turn and the last stays current.
        if (path.isNotEmpty() && rate > 0 && juce::File::isAbsolutePath(path))
            OpenFile(juce::File(path));
    }
    LoadParameters(*data.state, kTable);
    SetParameterPorts(kTable);
    return true;
}

bool MediaModule::IsOn(const ParameterRecord* records) const
{
    return records[kEnable].Value() > 0.5;
}

OndrelFrame* MediaModule::ProcessAudioFrame(SignalBlock& block, OndrelFrame* frame)
{
    // Done before the switch is looked at, so the block is converted to stereo even when the
    // module is off.
    SignalBlock::StereoArea* area = block.AsStereo();
    if (area == nullptr)
        return frame;
    const bool on = IsOn(renderModulations);
    if (on)
    {
        // Cleared before the player is looked up, so a module that is on gives silence when there
        // is no player or the transport is stopped.
        std::fill(std::begin(area->left), std::end(area->left), 0.0f);
        std::fill(std::begin(area->right), std::end(area->right), 0.0f);
    }
    int64_t tag = 0;
    handOver.Adopt(tag);
    Player* player = handOver.Active();
    if (player == nullptr)
    {
        position.store(0.0);
        return frame;
    }
    const TransportState transport = api.GetPosition();
    if (on && transport.playing)
    {
        // Keeps the frame count within the stereo area's buffers.
        const int n = std::clamp(static_cast<int>(area->count), 0, SignalBlock::kMaxFrames);
        player->Render(area->left, area->right, n, transport.songPosition, transport.tempo);
    }
    else if (player->GetSamplesPlayed() > 0)
    {
        player->Rewind();
    }
    position.store(player->GetAudioSeconds());
    return frame;
}

void MediaModule::BuildPanel(const std::string& displayName)
{
    OndrelModule::BuildPanel(displayName);
    if (progressTexture == nullptr)
        return;
    progressTexture->Clear();
    const Texture::Rect whole{0.0f, 0.0f, 1.0f, 1.0f};
    progressTexture->FillBox(whole, 0.0f, 0.0f, 0.5f);
    progressTexture->SetBoxLevel(whole, 0.5f);
}

void MediaModule::PaintBody(const Sprite& panel, MouseState& mouse, RenderLoop* loop)
{
    OndrelModule::PaintBody(panel, mouse, loop);
    const double fileLength = length.load();
    if (fileLength > 0.0 && progressTexture != nullptr)
    {
        // Length and position are separate atomics written by different threads, so just after a
        // file change they can belong to different files; the clamp keeps the bar inside the
        // panel. At 1 s of a 4 s file the bar is 0.9 * 0.25 = 0.225 wide.
        const float progress = static_cast<float>(std::clamp(position.load() / fileLength, 0.0, 1.0));
        const double song = api.GetPosition().songPosition;
        // Distance to the nearest whole beat: 7.97 is 0.03 away and lights the bar, 7.9 is 0.1
        // away and does not.
        const float flash = std::fabs(song - std::floor(song + 0.5)) < kProgressBeatFlash ? 1.0f : 0.0f;
        api.DrawSprite(panel, progressTexture, 0.05f, 0.7f, 0.9f * progress, 0.025f, 0.0f, flash);
    }
    DrawHeader(panel, mouse);
}

void MediaModule::timerCallback()
{
    // The local reference keeps the player alive through the sync even if another thread opens a
    // new file.
    if (std::shared_ptr<Player> player = GetPlayer())
        player->SyncVideo();
    handOver.CollectRetired();
    // Reading and clearing in one step makes several requests between two ticks open a single
    // chooser.
    if (!folderChooserRequested.exchange(false))
        return;
    // Held in a member because launchAsync returns at once and the dialog needs its chooser to
    // stay alive.
    chooser = std::make_unique<juce::FileChooser>("Select a folder with music files",
                                                  juce::File::getSpecialLocation(juce::File::userMusicDirectory), "*");
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                         [this](const juce::FileChooser& chosen) {
                             const juce::File folder = chosen.getResult();
                             // A cancelled dialog yields an empty file, which leaves the folder
                             // unchanged.
                             if (folder != juce::File())
                                 SetFolder(folder.getFullPathName());
                         });
}
