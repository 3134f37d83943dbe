// The device and channel reels of the second audio input: what they offer,
// that a click opens the full device list, and that devices are listed and
// opened on the message thread whichever thread asks.
#include "SineInputDeviceType.h"

#include "framework/RenderLoop.h"
#include "framework/SlotMachineSelectorView.h"
#include "framework/View.h"
#include "modules/audio/AudioInputDevices.h"
#include "modules/audio/MicrophoneModule.h"
#include "tests/effects/EffectModuleTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace
{
constexpr const char* kReelMic = "Reel Mic";
constexpr const char* kOtherMic = "Other Reel Mic";

class ViewKeepingLoop : public RenderLoop
{
public:
    int64_t GetFrameCount() const override { return 1; }
    void OpenView(View* view) override { opened.emplace_back(view); }
    std::vector<std::unique_ptr<View>> opened;
};

Sprite ReelPanel()
{
    Sprite s;
    s.xx = 0.0f;
    s.yy = 0.0f;
    s.ww = 300.0f;
    s.hh = 600.0f;
    return s;
}

// The pointer at the middle of the device reel (y 0.12 .. 0.23 of the panel),
// or far outside the panel.
MouseState Pointer(bool overDeviceReel, bool click)
{
    MouseState mouse;
    mouse.mx = overDeviceReel ? 150 : 5000;
    mouse.my = overDeviceReel ? static_cast<int32_t>(0.175f * 600.0f) : 5000;
    mouse.clicked = click ? 1 : 0;
    return mouse;
}

int Position(const std::vector<std::string>& names, const std::string& name)
{
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? -1 : static_cast<int>(found - names.begin());
}

} // namespace

// Outside the anonymous namespace: the tests derive from it.
class MicrophoneReels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        types.push_back(AudioInputDevices::AddDeviceType(
            [] { return std::make_unique<SineInputDeviceType>("Reel Test", kReelMic, 2, 0, 0.5f); }));
        types.push_back(AudioInputDevices::AddDeviceType(
            [] { return std::make_unique<SineInputDeviceType>("Reel Test Two", kOtherMic, 3, 2, 0.5f); }));
    }
    void TearDown() override
    {
        for (int id : types)
            AudioInputDevices::RemoveDeviceType(id);
    }

    std::vector<int> types;
    effecttest::Apis apis;
};

TEST_F(MicrophoneReels, TheDeviceListIsSelectAudioDeviceThenEveryTypesInputs)
{
    MicrophoneModule m(apis.proxy);
    std::vector<std::string> expected{"Select Audio Device"};
    for (const std::string& name : AudioInputDevices::ListInputNames())
        expected.push_back(name);
    EXPECT_EQ(m.GetDeviceNames(), expected);
    ASSERT_GE(expected.size(), 3u);
    EXPECT_EQ(expected[expected.size() - 2], kReelMic); // the added types come last, in their order
    EXPECT_EQ(expected.back(), kOtherMic);

    MicrophoneModule::AudioDeviceSelector& reel = m.deviceSelector;
    EXPECT_EQ(reel.GetNumItems(), static_cast<int>(expected.size()));
    EXPECT_EQ(reel.GetItemName(0), "Select Audio Device");
    EXPECT_EQ(reel.GetItemName(reel.GetNumItems()), "");
    EXPECT_EQ(reel.GetItemName(-1), "");
    EXPECT_EQ(reel.SelectedIndex(), 0);
}

TEST_F(MicrophoneReels, ChoosingSelectAudioDeviceClosesTheDevice)
{
    MicrophoneModule m(apis.proxy);
    const int other = Position(m.GetDeviceNames(), kOtherMic);
    m.deviceSelector.DoAction(other);
    ASSERT_NE(m.GetDevice(), nullptr);
    EXPECT_EQ(m.deviceSelector.SelectedIndex(), other);
    EXPECT_EQ(m.channelSelector.GetNumItems(), 3);
    EXPECT_EQ(m.channelSelector.GetItemName(2), "Channel 3");
    EXPECT_TRUE(SineInputDeviceType::Deliver(kOtherMic, 128));

    m.deviceSelector.DoAction(0);
    EXPECT_EQ(m.GetDevice(), nullptr);
    EXPECT_EQ(m.deviceSelector.SelectedIndex(), 0);
    EXPECT_EQ(m.channelSelector.GetNumItems(), 0);
    EXPECT_FALSE(SineInputDeviceType::Deliver(kOtherMic, 128)); // stopped and gone
}

TEST_F(MicrophoneReels, ListingAndOpeningRunOnTheMessageThreadWhenTheRenderThreadAsks)
{
    const int before = SineInputDeviceType::OffMessageThreadCalls();
    std::unique_ptr<MicrophoneModule> m;
    std::atomic<bool> done{false};
    int other = -1;
    juce::Thread::launch([&] {
        m = std::make_unique<MicrophoneModule>(apis.proxy);
        other = Position(m->GetDeviceNames(), kOtherMic);
        m->deviceSelector.DoAction(other);
        m->channelSelector.DoAction(2);
        done = true;
    });
    // The test's thread is the message thread: it runs the calls the other
    // thread waits for.
    for (int i = 0; i < 1000 && !done; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    ASSERT_TRUE(done);
    ASSERT_GT(other, 0);
    EXPECT_EQ(m->deviceSelector.SelectedIndex(), other);
    EXPECT_EQ(m->GetChannelCount(), 3);
    EXPECT_EQ(SineInputDeviceType::OffMessageThreadCalls(), before);

    // The chosen third channel carries the sine.
    ASSERT_TRUE(SineInputDeviceType::Deliver(kOtherMic, 128));
    SignalBlock block(128);
    OndrelFrame frame;
    m->ProcessAudioFrame(block, &frame);
    EXPECT_NEAR(block.Mono()->samples[8], SineInputDeviceType::Sine(0.5f, 8), 1e-6f);
}

TEST_F(MicrophoneReels, AClickOnTheDeviceReelOpensTheFullListInsteadOfStepping)
{
    MicrophoneModule m(apis.proxy);
    ViewKeepingLoop loop;
    MouseState away = Pointer(false, false);
    m.PaintBody(ReelPanel(), away, &loop);
    MouseState click = Pointer(true, true);
    m.PaintBody(ReelPanel(), click, &loop);
    EXPECT_EQ(m.deviceSelector.SelectedIndex(), 0); // no step
    EXPECT_EQ(m.GetDevice(), nullptr);
    ASSERT_EQ(loop.opened.size(), 1u);
    auto* list = dynamic_cast<SlotMachineSelectorView*>(loop.opened[0].get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetItemCount(0), static_cast<int>(m.GetDeviceNames().size()));

    const int mic = Position(m.GetDeviceNames(), kReelMic);
    list->SelectItem(mic, 0, 0.5f);
    ASSERT_NE(m.GetDevice(), nullptr);
    EXPECT_EQ(m.GetDevice()->getName(), kReelMic);
    EXPECT_EQ(m.deviceSelector.SelectedIndex(), mic);

    m.PaintBody(ReelPanel(), away, &loop); // the request was cleared
    EXPECT_EQ(loop.opened.size(), 1u);
}

TEST_F(MicrophoneReels, ANewDeviceNameCountRereadsTheDeviceAtTheNextPaint)
{
    MicrophoneModule m(apis.proxy);
    ViewKeepingLoop loop;
    MouseState away = Pointer(false, false);
    MouseState over = Pointer(true, false);
    m.PaintBody(ReelPanel(), away, &loop);
    EXPECT_EQ(m.deviceSelector.currentlyDrawnIndex, 0);

    m.SetAudioInputDevice(kReelMic); // behind the reel's back
    const int mic = Position(m.GetDeviceNames(), kReelMic);
    m.PaintBody(ReelPanel(), away, &loop);
    EXPECT_EQ(m.deviceSelector.currentlyDrawnIndex, 0);
    m.PaintBody(ReelPanel(), over, &loop); // sees a name count it has not seen
    m.PaintBody(ReelPanel(), away, &loop);
    EXPECT_EQ(m.deviceSelector.currentlyDrawnIndex, mic);
    EXPECT_EQ(m.deviceSelector.seenNameCount, static_cast<int>(m.GetDeviceNames().size()));

    // Opening a device sets the channel reel up again at its next paint.
    m.channelSelector.DoAction(1);
    m.SetAudioInputDevice(kOtherMic);
    m.PaintBody(ReelPanel(), away, &loop);
    EXPECT_EQ(m.channelSelector.currentlyDrawnIndex, 1);
}
