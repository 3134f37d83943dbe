// The video of a media player: a movie file opens a muted 16:9 window on the
// next timer tick, at the audio position plus 0.1 s; a drift above 0.2 s sets
// it again; once closed it stays closed for that file. On Linux the picture
// is the stand-in surface: black, with its running clock.
#include "MediaTestSupport.h"

#include "modules/audio/ClockVideoSurface.h"
#include "modules/audio/LoopMediaModule.h"
#include "modules/audio/MediaVideoWindow.h"

using namespace mediatest;

// The fixture lives outside the anonymous namespace: the tests derive from it.
class MediaVideo : public ::testing::Test
{
protected:
    void Play(MediaModule& module, int count)
    {
        for (int b = 0; b < count; ++b, song += kMediaBeatsPerBlock)
        {
            apis.parent.SetTransport(true, song);
            MediaPass(module, block);
        }
    }
    void TearDown() override
    {
        // Closed windows go with a posted message.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }

    MediaQuietLogger logger;
    OndrelEngine engine{logger};
    MediaApis apis;
    ModuleAPI& api = apis.proxy;
    MediaWorkFolder work;
    SignalBlock block{128};
    double song = 4.0;
};

TEST(ClockVideoSurface, TheClockShowsMinutesSecondsAndTenths)
{
    EXPECT_EQ(ClockVideoSurface::ClockText(0.0), "0:00.0");
    EXPECT_EQ(ClockVideoSurface::ClockText(3.45), "0:03.4");
    EXPECT_EQ(ClockVideoSurface::ClockText(61.25), "1:01.2");
    EXPECT_EQ(ClockVideoSurface::ClockText(-2.0), "0:00.0");
    ClockVideoSurface surface;
    surface.SetPlayPosition(2.5);
    EXPECT_EQ(surface.GetPlayPosition(), 2.5); // stopped: it stays
    surface.Play();
    juce::Thread::sleep(60);
    EXPECT_GT(surface.GetPlayPosition(), 2.54);
    surface.Stop();
    const double stopped = surface.GetPlayPosition();
    juce::Thread::sleep(20);
    EXPECT_EQ(surface.GetPlayPosition(), stopped);

    // Black, with the clock's white text in the middle.
    surface.setSize(160, 90);
    const juce::Image picture = surface.createComponentSnapshot(surface.getLocalBounds());
    EXPECT_EQ(picture.getPixelAt(2, 2), juce::Colours::black);
    int light = 0;
    for (int y = 30; y < 60; ++y)
        for (int x = 40; x < 120; ++x)
            light += picture.getPixelAt(x, y).getBrightness() > 0.5f ? 1 : 0;
    EXPECT_GT(light, 20);
}

TEST_F(MediaVideo, AMovieOpensAMutedWindowKeptInStep)
{
    // A movie file whose sound sox wrote as WAV: the formats read it by its
    // content.
    const juce::File clip = MakeSound(work / "clip.MOV", "-r 48000 -c 1 -b 16", "4 sine 440", "wav");
    auto loop = std::make_unique<LoopMediaModule>(api, engine, clip);
    auto player = loop->GetPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_GT(player->GetLength(), 3.9);
    EXPECT_TRUE(player->IsVideoPending());
    apis.parent.Publish();
    Play(*loop, 94);
    EXPECT_EQ(player->GetVideoWindow(), nullptr); // not before the timer ticks

    // The picture's clock runs in real time: positions are checked against
    // the time that passed since the tick that set them, however long a
    // loaded machine takes between the lines.
    const auto now = [] { return juce::Time::getMillisecondCounterHiRes() / 1000.0; };
    const double openedFrom = now();
    loop->timerCallback();
    const double openedBy = now();
    MediaModule::VideoWindow* window = player->GetVideoWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(player->IsVideoPending());
    EXPECT_EQ(window->getName(), "clip.MOV");
    EXPECT_EQ(window->getWidth(), 500);
    EXPECT_EQ(window->getHeight(), 333);
    ASSERT_NE(window->getConstrainer(), nullptr);
    EXPECT_FLOAT_EQ(static_cast<float>(window->getConstrainer()->getFixedAspectRatio()), 1.7777778f);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isOnDesktop());
    EXPECT_TRUE(window->isUsingNativeTitleBar());
    EXPECT_TRUE(window->isResizable());
    EXPECT_EQ(window->getContentComponent(), &window->GetSurface());
    EXPECT_EQ(window->GetSurface().GetAudioVolume(), 0.0f);
    EXPECT_TRUE(window->GetSurface().IsPlaying());
    const double opened = window->GetSurface().GetPlayPosition();
    EXPECT_GE(opened, player->GetAudioSeconds() + 0.1);
    EXPECT_LE(opened, player->GetAudioSeconds() + 0.1 + (now() - openedFrom) + 1e-6);
    // Opened and checked at once, the clock is within 0.2 s of the audio.
    if (openedBy - openedFrom < 0.1)
    {
        EXPECT_EQ(apis.parent.CountLines("Video synced"), 0);
    }

    // The audio runs a second ahead of the picture's clock: set again. On a
    // slow run more blocks keep the picture at least half a second behind at
    // the tick (the clock runs on while the blocks are made).
    Play(*loop, 375);
    const auto behind = [&] { return window->GetSurface().GetPlayPosition() - player->GetAudioSeconds(); };
    double syncedFrom = 0.0;
    for (int attempt = 0; attempt < 4 && apis.parent.CountLines("Video synced") == 0; ++attempt)
    {
        while (behind() > -0.5 && player->GetAudioSeconds() < player->GetLength() - 0.7)
            Play(*loop, 24);
        syncedFrom = now();
        loop->timerCallback();
    }
    ASSERT_EQ(apis.parent.CountLines("Video synced"), 1);
    const double synced = window->GetSurface().GetPlayPosition();
    EXPECT_GE(synced, player->GetAudioSeconds() + 0.1);
    EXPECT_LE(synced, player->GetAudioSeconds() + 0.1 + (now() - syncedFrom) + 1e-6);
    loop->timerCallback(); // in step: nothing to do
    // Unless more than 0.1 s passed since it was set, the clock is in step.
    if (now() - syncedFrom < 0.1)
    {
        EXPECT_EQ(apis.parent.CountLines("Video synced"), 1);
    }

    // Closed, it stays closed while the file plays.
    window->closeButtonPressed();
    EXPECT_EQ(player->GetVideoWindow(), nullptr);
    loop->timerCallback();
    EXPECT_EQ(player->GetVideoWindow(), nullptr);
    // The closed window goes with a posted message (at most 30 s, reached
    // only by a failing run).
    for (int i = 0; i < 3000 && juce::Desktop::getInstance().getNumComponents() != 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), 0);
}

TEST_F(MediaVideo, OnlyMovieFilesOpenAWindow)
{
    struct Case
    {
        const char* name;
        bool video;
    };
    const Case cases[] = {{"a.mp4", true},  {"a.M4V", true},  {"a.avi", true}, {"a.mov", true},
                          {"a.wav", false}, {"a.mp3", false}, {"a.mkv", false}};
    for (const Case& c : cases)
        EXPECT_EQ(MediaModule::Player::IsVideoFile(juce::File("/media/" + juce::String(c.name))), c.video) << c.name;

    const juce::File song = MakeSound(work / "song.wav", "-r 48000 -c 1 -b 16", "0.5 sine 440");
    LoopMediaModule loop(api, engine, song);
    loop.timerCallback();
    EXPECT_EQ(loop.GetPlayer()->GetVideoWindow(), nullptr);
}
