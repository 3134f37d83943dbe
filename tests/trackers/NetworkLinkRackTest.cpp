// The whole link: a NetworkModule sends a played passage, python3 captures
// the datagrams, then replays them one block at a time into a rack whose
// tracker slot holds the network tracker. The rack's frame must carry the
// sender's voices: ids, notes and pitches.
#include "framework/FactoryTestSupport.h"

#include "core/OndrelFrame.h"
#include "engine/OndrelPlayer.h"
#include "framework/ModuleHostProcessor.h"
#include "io/NetworkModule.h"
#include "tests/support/NetworkPeer.h"
#include "trackers/modules/CastovaModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using factorytest::QuietLogger;
using moduletest::TestModuleAPI;

namespace
{
struct PlayedVoice
{
    int32_t id;
    int start, end; // blocks [start, end)
    float pitch;    // around which it bends
};

float PitchAt(const PlayedVoice& v, int block)
{
    return v.pitch + 0.25f * std::sin(0.3f * static_cast<float>(block) + static_cast<float>(v.id));
}

// A passage of 60 blocks: up to six voices, then three blocks of sixteen
// (ten of which start there), three of ten, then a few voices again.
std::vector<PlayedVoice> Passage()
{
    std::vector<PlayedVoice> voices = {{1001, 0, 30, 52.3f},  {1002, 2, 40, 55.1f},  {1003, 5, 60, 59.5f},
                                       {1004, 10, 60, 64.0f}, {1005, 12, 25, 47.7f}, {1006, 20, 60, 69.2f},
                                       {1007, 26, 60, 40.4f}, {1008, 46, 60, 62.6f}, {1009, 48, 55, 57.5f},
                                       {1010, 50, 60, 71.49f}};
    for (int i = 0; i < 12; ++i)
        voices.push_back({1100 + i, 40, i < 6 ? 46 : 43, 44.0f + 2.0f * static_cast<float>(i)});
    return voices;
}

OndrelFrame SenderFrame(const std::vector<PlayedVoice>& passage, int block)
{
    OndrelFrame frame;
    for (const PlayedVoice& p : passage)
    {
        if (block < p.start || block >= p.end)
            continue;
        const float first = PitchAt(p, p.start);
        FrameVoice& v = *frame.notes.AppendVoice();
        v.Start(p.id, static_cast<int>(std::floor(first + 0.5f)), first, 40.0f, 0.4f, 0, p.id % 7);
        v.PushFrame(PitchAt(p, block), 30.0f + static_cast<float>(block - p.start), 0.45f, 2.67f);
        v.age = block - p.start + 1;
    }
    return frame;
}

struct Heard
{
    int32_t note;
    float pitch;
};

std::map<int32_t, Heard> VoicesOf(const OndrelFrame& frame)
{
    std::map<int32_t, Heard> voices;
    for (int i = 0; i < frame.notes.LiveCount(); ++i)
        voices[frame.notes.voices[i].id] = {frame.notes.voices[i].note, frame.notes.voices[i].pitch.Newest()};
    return voices;
}

TEST(NetworkLinkRack, ReplayedSenderStreamGivesTheRackTheSendersVoices)
{
    constexpr int kBlocks = 60;
    const std::vector<PlayedVoice> passage = Passage();
    QuietLogger logger;
    OndrelEngine engine{logger};
    TestModuleAPI api{0};

    // Capture what the sender sends.
    const int capturePort = networkpeer::FreeUdpPort();
    std::vector<networkpeer::Datagram> stream;
    {
        NetworkModule sender(api, engine, capturePort);
        networkpeer::Capture capture;
        ASSERT_TRUE(capture.Start(capturePort, kBlocks));
        SignalBlock block(128);
        for (int b = 0; b < kBlocks; ++b)
        {
            OndrelFrame frame = SenderFrame(passage, b);
            sender.ProcessAudioFrame(block, &frame);
        }
        for (const juce::var& packet : capture.Finish())
            stream.push_back(networkpeer::BytesOf(packet));
    }
    ASSERT_EQ(stream.size(), static_cast<size_t>(kBlocks));

    // A rack with the network tracker in the tracker slot.
    const int port = networkpeer::FreeUdpPort();
    auto host = std::make_shared<ModuleHostProcessor>(api, "Tonvik Network", "", OndrelPlayer::kTrackerSlot);
    host->SetModule(new CastovaModule(*host->GetModuleAPI(), port));
    auto player = std::make_shared<OndrelPlayer>(nullptr, &engine);
    player->GetSlot(OndrelPlayer::kTrackerSlot).SetProcessor(host);
    SignalBlock in(128);
    SignalBlock::StereoArea out{};
    out.count = 128;
    ControllerList controllers;

    networkpeer::Replay peer;
    ASSERT_TRUE(peer.Start(stream, port));
    std::map<int32_t, Heard> before;
    int compared = 0, dropped = 0;
    for (int b = 0; b < kBlocks; ++b)
    {
        SCOPED_TRACE("block " + std::to_string(b));
        ASSERT_TRUE(peer.Step(1));
        in.MakeCleared(SignalBlock::kMono);
        ASSERT_EQ(player->Process(in, out, -1, controllers, nullptr, b, 48000, -1, -1, -1), 1);
        const std::map<int32_t, Heard> heard = VoicesOf(player->GetOutputFrame());
        if (stream[static_cast<size_t>(b)].size() > 1400)
        {
            // Sixteen voices make 1,800 bytes, more than a receiver takes:
            // the rack goes on with what it had.
            EXPECT_EQ(SenderFrame(passage, b).notes.count, 16);
            EXPECT_EQ(heard.size(), before.size());
            for (const auto& [id, voice] : before)
                EXPECT_EQ(heard.count(id), 1u) << id;
            ++dropped;
        }
        else
        {
            // Every voice whose start reached the rack, with its note and pitch.
            std::map<int32_t, Heard> expected;
            const OndrelFrame sent = SenderFrame(passage, b);
            for (int i = 0; i < sent.notes.count; ++i)
            {
                const FrameVoice& v = sent.notes.voices[i];
                const int start = b - v.age + 1;
                if (stream[static_cast<size_t>(start)].size() <= 1400)
                    expected[v.id] = {v.note, v.pitch.Newest()};
            }
            ASSERT_EQ(heard.size(), expected.size());
            for (const auto& [id, voice] : expected)
            {
                ASSERT_EQ(heard.count(id), 1u) << id;
                EXPECT_EQ(heard.at(id).note, voice.note) << id;
                EXPECT_EQ(heard.at(id).pitch, voice.pitch) << id;
            }
            ++compared;
        }
        before = heard;
    }
    EXPECT_EQ(dropped, 3);
    EXPECT_EQ(compared, kBlocks - 3);
    player.reset();
}
} // namespace
