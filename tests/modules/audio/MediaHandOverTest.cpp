// The current player of a media module changes hands while audio passes run
// on another thread: the passes always play a whole player, and every
// replaced player is destroyed on the message thread, never on the audio
// thread (run under ThreadSanitizer too).
#include "MediaTestSupport.h"

#include "modules/audio/LoopMediaModule.h"

#include <atomic>
#include <thread>

using namespace mediatest;

namespace
{
std::mutex destroyedPlayersMutex;
std::vector<std::thread::id> playersDestroyedOn;

void NotePlayerDestroyed()
{
    const std::lock_guard<std::mutex> hold(destroyedPlayersMutex);
    playersDestroyedOn.push_back(std::this_thread::get_id());
}

size_t DestroyedPlayerCount()
{
    const std::lock_guard<std::mutex> hold(destroyedPlayersMutex);
    return playersDestroyedOn.size();
}
} // namespace

TEST(MediaHandOver, ReplacedPlayersAreFreedOnTheMessageThreadWhileAudioRuns)
{
    MediaQuietLogger logger;
    OndrelEngine engine{logger};
    MediaApis apis;
    MediaWorkFolder work;
    const juce::File a = MakeSound(work / "a.wav", "-r 48000 -c 1 -b 16", "0.3 sine 300");
    const juce::File b = MakeSound(work / "b.wav", "-r 44100 -c 2 -b 16", "0.2 sine 500");
    {
        const std::lock_guard<std::mutex> hold(destroyedPlayersMutex);
        playersDestroyedOn.clear();
    }
    MediaModule::Player::destroyed.store(&NotePlayerDestroyed);
    constexpr int kReplacements = 150;
    {
        LoopMediaModule loop(apis.proxy, engine, a);
        apis.parent.Publish();
        apis.parent.SetTransport(true, 4.0);

        std::atomic<bool> stop{false};
        std::atomic<int> passes{0};
        std::thread::id audioThread;
        std::thread audio([&] {
            audioThread = std::this_thread::get_id();
            SignalBlock block(128);
            while (!stop.load())
            {
                const SignalBlock::StereoArea& out = MediaPass(loop, block);
                EXPECT_LE(std::fabs(out.left[7]), 1.0f);
                passes.fetch_add(1);
            }
        });
        std::atomic<bool> loaded{false};
        std::thread loader([&] {
            for (int i = 0; i < kReplacements; ++i)
            {
                loop.OpenFile(i % 2 == 0 ? b : a);
                EXPECT_NE(loop.GetPlayer(), nullptr);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            loaded.store(true);
        });
        // The message thread: timer ticks and the posted deletions.
        while (!loaded.load())
        {
            loop.timerCallback();
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        }
        loader.join();
        while (passes.load() < 2000)
            std::this_thread::yield();
        stop.store(true);
        audio.join();
        // The message thread ticks and runs the posted deletions until they
        // are done (at most 30 s, reached only by a failing run).
        loop.timerCallback();
        for (int i = 0; i < 3000 && DestroyedPlayerCount() < size_t(kReplacements) - 1; ++i)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
            loop.timerCallback();
        }
        EXPECT_EQ(loop.GetPlayer()->GetFile(), a); // the last one opened
        EXPECT_GE(DestroyedPlayerCount(), size_t(kReplacements) - 1);

        const std::lock_guard<std::mutex> hold(destroyedPlayersMutex);
        for (const std::thread::id& id : playersDestroyedOn)
            EXPECT_NE(id, audioThread);
    }
    for (int i = 0; i < 3000 && DestroyedPlayerCount() < size_t(kReplacements) + 1; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    MediaModule::Player::destroyed.store(nullptr);
    // Every player is gone with its module, each on this (the message) thread.
    const std::lock_guard<std::mutex> hold(destroyedPlayersMutex);
    EXPECT_EQ(playersDestroyedOn.size(), size_t(kReplacements) + 1);
    for (const std::thread::id& id : playersDestroyedOn)
        EXPECT_EQ(id, std::this_thread::get_id());
}
