#include "core/Modulator.h"
#include "core/OndrelFrame.h"
#include "core/TransportState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
// Sets the engine's song position for one test and puts it back afterwards.
struct SongPosition
{
    TransportState saved = globalTransport.Read();
    explicit SongPosition(double p)
    {
        TransportState moved = saved;
        moved.songPosition = p;
        globalTransport.Write(moved);
    }
    ~SongPosition() { globalTransport.Write(saved); }
};

FrameVoice Voice(float velocity, float brightness = 0.5f, uint8_t flag = 0)
{
    FrameVoice v;
    v.Start(1, 60, 60.0f, velocity, brightness, flag, 0);
    return v;
}
} // namespace

// The engine publishes its transport on the audio thread while patches load
// and panels draw on others, all reading the song position through their
// modulators: each read sees one block's transport, never part of one.
TEST(Modulator, TheSongPositionIsReadWholeWhileTheEngineWritesIt)
{
    const TransportState before = globalTransport.Read();
    TransportState first;
    first.songPosition = 0.25;
    globalTransport.Write(first);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        for (int32_t block = 1; !stop.load(); ++block)
        {
            TransportState t;
            t.blockIndex = block;
            t.ppqPosition = block;
            t.songPosition = (block % 2 == 0) ? 0.25 : 0.75;
            globalTransport.TryWrite(t);
        }
    });
    const Modulator saw(29);
    int badValues = 0, mixedBlocks = 0;
    for (int k = 0; k < 20000; ++k)
    {
        const double v = saw.Value();
        if (std::fabs(v - 0.75) > 1e-5 && std::fabs(v - 0.25) > 1e-5)
            ++badValues;
        const TransportState t = globalTransport.Read();
        if (t.ppqPosition != double(t.blockIndex))
            ++mixedBlocks;
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(badValues, 0);
    EXPECT_EQ(mixedBlocks, 0);
    globalTransport.Write(before);
}

TEST(Modulator, DefaultsByKind)
{
    const Modulator plain(0);
    EXPECT_EQ(plain.x1, 0.0f);
    EXPECT_EQ(plain.t1, 0.25f);
    EXPECT_EQ(plain.x2, 0.5f);
    EXPECT_EQ(plain.t2, 0.5f);
    EXPECT_EQ(plain.x3, 1.0f);
    EXPECT_EQ(plain.t3, 1.0f);
    EXPECT_EQ(plain.x4, 0.15f);
    EXPECT_EQ(plain.link, nullptr);
    EXPECT_EQ(plain.child1, nullptr);
    const Modulator strike(1);
    EXPECT_EQ(strike.x1, 0.5f);
    EXPECT_EQ(strike.x2, 0.0f);
    EXPECT_EQ(strike.x3, 0.5f);
    const Modulator sine(28);
    EXPECT_EQ(sine.x1, 0.5f);
    EXPECT_EQ(sine.x2, 0.0f);
    EXPECT_EQ(sine.x3, 1.0f);
    const Modulator adsr(20);
    EXPECT_EQ(adsr.x1, 1.0f);
    std::vector<double> noise(kWobbleTableSize, 0.0);
    const Modulator wobble = Modulator::CreateWobble(21, noise.data());
    EXPECT_EQ(wobble.kind, 21);
    EXPECT_EQ(wobble.x1, 0.5f);
    EXPECT_EQ(wobble.x3, 0.5f);
    EXPECT_EQ(wobble.wobbleTable, noise.data());
}

TEST(Modulator, ScalarValueIsClampedFirstLevel)
{
    SongPosition at(4.0);
    Modulator m(0);
    EXPECT_EQ(m.Value(), 0.0);
    m.x1 = 1.7f;
    EXPECT_EQ(m.Value(), 1.0);
    m.x1 = -3.0f;
    EXPECT_EQ(m.Value(), -1.0);
    m.x1 = 0.3f;
    EXPECT_FLOAT_EQ(float(m.Value()), 0.3f);
    // Per voice a scalar gives its global value, with or without a voice.
    FrameVoice v = Voice(100.0f);
    EXPECT_FLOAT_EQ(m.VoiceValue(&v, 0, 48000.0f, 9.0f), 0.3f);
    float out[3] = {};
    ASSERT_TRUE(m.EvaluateForVoice(nullptr, out, 3, 0, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(out[2], 0.3f);
}

TEST(Modulator, SongPositionOscillators)
{
    const Modulator sine(28), saw(29), square(30);
    {
        SongPosition at(0.25);
        EXPECT_FLOAT_EQ(float(sine.Value()), 0.5f);
    }
    struct Case
    {
        float position, sine, saw, square;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, 0.0f}, {0.01f, NAN, NAN, 1.0f}, {0.25f, 0.5f, 0.75f, 1.0f},
        {0.5f, 1.0f, 0.5f, 1.0f}, {0.51f, NAN, NAN, 0.0f}, {0.75f, 0.5f, 0.25f, 0.0f},
        {1.0f, 0.0f, 0.0f, 0.0f}, {1.01f, NAN, NAN, 1.0f}, {5.25f, 0.5f, 0.75f, 1.0f},
    };
    for (const Case& c : cases)
    {
        if (!std::isnan(c.sine))
        {
            EXPECT_NEAR(sine.ValueAt(c.position), c.sine, 1e-5) << c.position;
        }
        if (!std::isnan(c.saw))
        {
            EXPECT_NEAR(saw.ValueAt(c.position), c.saw, 1e-5) << c.position;
        }
        EXPECT_EQ(square.ValueAt(c.position), c.square) << c.position;
    }

    // x1 sets the rate: 0.625 gives 2^5 = 32 cycles per 16 quarter notes.
    Modulator fast(28);
    fast.x1 = 0.625f;
    EXPECT_NEAR(fast.ValueAt(0.25f), 1.0f, 1e-5);
    // -0.1875 or less stops the oscillator at its low level.
    Modulator stopped(28);
    stopped.x1 = -0.1875f;
    stopped.x2 = 0.3f;
    EXPECT_FLOAT_EQ(stopped.ValueAt(0.37f), 0.3f);
    // Between x2 and x3.
    Modulator ranged(28);
    ranged.x2 = 0.2f;
    ranged.x3 = 0.6f;
    EXPECT_NEAR(ranged.ValueAt(0.5f), 0.6f, 1e-6);
    EXPECT_NEAR(ranged.ValueAt(0.25f), 0.4f, 1e-6);
    // Per voice: the position given, not the engine's.
    SongPosition at(0.0);
    EXPECT_NEAR(sine.VoiceValue(nullptr, 0, 0.0f, 0.5f), 1.0f, 1e-6);
    EXPECT_FALSE(sine.IsPerVoice());
}

TEST(Modulator, PerVoiceSources)
{
    const Modulator strike(1), pressure(2), brightness(3), constant(4), staccato(10);
    FrameVoice loud = Voice(127.0f), half = Voice(63.5f);
    EXPECT_FLOAT_EQ(strike.VoiceValue(&loud, 0, 44100.0f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(strike.VoiceValue(&half, 0, 44100.0f, 0.0f), 0.5f);
    float out[2] = {-7.0f, -7.0f};
    EXPECT_FALSE(strike.EvaluateForVoice(nullptr, out, 2, 0, 44100.0f, 0.0f));
    EXPECT_EQ(out[0], -7.0f); // untouched on failure
    EXPECT_EQ(strike.VoiceValue(nullptr, 0, 44100.0f, 0.0f), 0.0f);
    EXPECT_TRUE(strike.IsPerVoice());
    EXPECT_EQ(strike.ValueAt(0.0f), 0.0f);
    Modulator hot(1);
    hot.x3 = 1.0f; // velocity 127 would give 2: clamped
    EXPECT_EQ(hot.VoiceValue(&loud, 0, 44100.0f, 0.0f), 1.0f);

    FrameVoice v = Voice(100.0f);
    v.SetCurrentAmplitude(63.5f);
    EXPECT_FLOAT_EQ(pressure.VoiceValue(&v, 0, 0.0f, 0.0f), 0.5f);
    v.SetCurrentAmplitude(0.5f); // at most 1 counts as 1
    EXPECT_FLOAT_EQ(pressure.VoiceValue(&v, 0, 0.0f, 0.0f), 1.0f / 127.0f);

    // Brightness: age 1 uses only the newest entry; later up to 19.
    FrameVoice b = Voice(100.0f, 0.2f);
    b.SetCurrentBrightness(0.4f);
    EXPECT_FLOAT_EQ(brightness.VoiceValue(&b, 0, 0.0f, 0.0f), 0.4f);
    b.PushFrame(60.0f, 100.0f, 0.1f, 1.0f); // age 2: mean of 0.4 and 0.1
    EXPECT_FLOAT_EQ(brightness.VoiceValue(&b, 0, 0.0f, 0.0f), 0.25f);
    for (int i = 0; i < 28; ++i)
        b.PushFrame(60.0f, 100.0f, i < 8 ? 0.9f : 0.3f, 1.0f);  // newest 19 are 0.3 (20 are)
    b.brightness.entries[(b.brightness.index + 1) % 20] = 0.9f; // the 20th newest must not count
    EXPECT_EQ(b.age, 30);
    EXPECT_FLOAT_EQ(brightness.VoiceValue(&b, 0, 0.0f, 0.0f), 0.3f);
    b.age = 0;
    EXPECT_FALSE(brightness.EvaluateForVoice(&b, out, 1, 0, 0.0f, 0.0f));

    EXPECT_EQ(constant.VoiceValue(&v, 0, 0.0f, 0.0f), 0.5f);
    EXPECT_FALSE(constant.EvaluateForVoice(nullptr, out, 1, 0, 0.0f, 0.0f));
    FrameVoice legato = Voice(90.0f, 0.5f, 1);
    EXPECT_EQ(staccato.VoiceValue(&v, 0, 0.0f, 0.0f), 1.0f);
    EXPECT_EQ(staccato.VoiceValue(&legato, 0, 0.0f, 0.0f), 0.0f);
}

TEST(Modulator, LinearEnvelope)
{
    const Modulator adsr(20); // 1 -> 0.5 at 0.25 s -> 1 at 0.5 s -> 0.15 at 1 s
    struct Case
    {
        int sample;
        float value;
    };
    const Case cases[] = {{0, 1.0f},      {5512, 1.0f - 0.5f * 5512 / 11025},
                          {11025, 0.5f},  {11026, 0.5f + 0.5f / 11025},
                          {22050, 1.0f},  {33075, 0.575f},
                          {44100, 0.15f}, {100000, 0.15f}};
    for (const Case& c : cases)
        EXPECT_NEAR(adsr.VoiceValue(nullptr, c.sample, 44100.0f, 0.0f), c.value, 1e-6) << c.sample;
    EXPECT_EQ(adsr.VoiceValue(nullptr, 11025, 0.0f, 0.0f), 0.5f); // 0 means 44100

    // A block of outputs counts on from the start sample.
    float out[4];
    ASSERT_TRUE(adsr.EvaluateForVoice(nullptr, out, 4, 11023, 44100.0f, 0.0f));
    EXPECT_NEAR(out[0], 0.5f + 0.5f * 2 / 11025, 1e-6);
    EXPECT_EQ(out[2], 0.5f);
    EXPECT_NEAR(out[3], 0.5f + 0.5f / 11025, 1e-6);

    // At 48 kHz the segment ends move with the rate.
    EXPECT_EQ(adsr.VoiceValue(nullptr, 12000, 48000.0f, 0.0f), 0.5f);

    // A zero-length first segment starts at the second level.
    Modulator snap(20);
    snap.t1 = 0.0f;
    EXPECT_EQ(snap.VoiceValue(nullptr, 0, 44100.0f, 0.0f), 1.0f);
    EXPECT_NEAR(snap.VoiceValue(nullptr, 1, 44100.0f, 0.0f), 0.5f + 0.5f / 22050, 1e-6);

    // Levels from children: the second level follows the strike.
    Modulator strike(1);
    Modulator shaped(20);
    shaped.child2 = &strike;
    FrameVoice v = Voice(31.75f);
    EXPECT_FLOAT_EQ(shaped.VoiceValue(&v, 11025, 44100.0f, 0.0f), 0.25f); // x2 <- strike 0.25
    EXPECT_TRUE(shaped.IsPerVoice());
}

TEST(Modulator, ExponentialEnvelope)
{
    Modulator e(25); // I = 1, 0.5 at 0.25 s, back to 1 at 0.5 s
    const float r = 1000.0f;
    EXPECT_FLOAT_EQ(e.VoiceValue(nullptr, 0, r, 0.0f), 1.0f);
    EXPECT_NEAR(e.VoiceValue(nullptr, 125, r, 0.0f), std::sqrt(0.5f), 1e-5); // half way down
    EXPECT_NEAR(e.VoiceValue(nullptr, 250, r, 0.0f), 0.5f, 1e-6);
    const double k = (std::log(0.5) - std::log(1.0)) / 0.25;
    EXPECT_NEAR(e.VoiceValue(nullptr, 375, r, 0.0f), std::min(1.0, 0.5 * std::exp(-k * 0.125)), 1e-5);
    EXPECT_EQ(e.VoiceValue(nullptr, 500, r, 0.0f), 1.0f);
    EXPECT_EQ(e.VoiceValue(nullptr, 2000, r, 0.0f), 1.0f);

    // A decay that would be slower than the limit uses rate 10 when both
    // segment ends meet, and silence levels give no NaN.
    Modulator flat(26);
    flat.x2 = 0.0f;
    flat.x3 = 0.0f;
    for (int s : {0, 1, 250, 300, 600})
        EXPECT_FALSE(std::isnan(flat.VoiceValue(nullptr, s, r, 0.0f))) << s;
    EXPECT_EQ(flat.VoiceValue(nullptr, 300, r, 0.0f), 0.0f);
}

TEST(Modulator, Wobble)
{
    std::vector<double> ramp(kWobbleTableSize);
    for (int i = 0; i < kWobbleTableSize; ++i)
        ramp[i] = i;
    Modulator w = Modulator::CreateWobble(21, ramp.data()); // 0.5 x noise + 0.5
    const float p = 2560.0f / 22050.0f;                     // E = 2560: entries 10, 20, 30
    EXPECT_NEAR(w.ValueAt(p), 0.5 * 20 + 0.5, 1e-3);        // b = 0.5: the middle speed
    w.x2 = 1.0f;
    EXPECT_NEAR(w.ValueAt(p), 0.5 * 30 + 0.5, 1e-3);
    w.x2 = 0.0f;
    EXPECT_NEAR(w.ValueAt(p), 0.5 * 10 + 0.5, 1e-3);
    w.x2 = 0.75f; // half way between the middle and the fast speed
    EXPECT_NEAR(w.ValueAt(p), 0.5 * 25 + 0.5, 1e-3);
    // Before the song start the table wraps around instead of reading before it.
    w.x2 = 0.0f;
    EXPECT_NEAR(w.ValueAt(-p), 0.5 * (kWobbleTableSize - 10) + 0.5, 1e-3);

    // Per voice it advances by half a table step per sample.
    float out[1024];
    ASSERT_TRUE(w.EvaluateForVoice(nullptr, out, 1024, 0, 44100.0f, 0.0f));
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[511], 0.5f * 1 + 0.5f);  // E = 255.5 -> entry 1
    EXPECT_EQ(out[1023], 0.5f * 2 + 0.5f); // E = 511.5 -> entry 2
    EXPECT_FALSE(w.IsPerVoice());

    Modulator noTable(21);
    EXPECT_EQ(noTable.ValueAt(p), 1.0f); // no noise: the offset x3
}

TEST(Modulator, MuxInvertAndPerVoiceTrees)
{
    SongPosition at(4.0);
    Modulator mux(22);
    mux.x1 = 0.2f;
    mux.x2 = 0.6f;
    EXPECT_FLOAT_EQ(float(mux.Value()), 0.4f);
    Modulator strike(1);
    mux.child1 = &strike; // a strike source in the first place is not per-voice
    mux.x2 = 0.5f;
    EXPECT_FALSE(mux.IsPerVoice());
    EXPECT_FLOAT_EQ(float(mux.Value()), 0.25f);
    FrameVoice v = Voice(127.0f);
    EXPECT_FLOAT_EQ(mux.VoiceValue(&v, 0, 0.0f, 0.0f), 0.75f);
    mux.child2 = &strike;
    EXPECT_TRUE(mux.IsPerVoice());
    EXPECT_EQ(mux.Value(), 0.0);

    Modulator invert(31);
    invert.x2 = 0.3f;
    EXPECT_FLOAT_EQ(float(invert.Value()), 0.7f);
    Modulator empty(255);
    invert.child2 = &empty; // an empty child leaves the level alone
    EXPECT_FLOAT_EQ(float(invert.Value()), 0.7f);
    EXPECT_FALSE(empty.IsPerVoice());
    EXPECT_FALSE(empty.EvaluateForVoice(&v, nullptr, 0, 0, 0.0f, 0.0f));

    // A scalar over a per-voice child is per-voice and follows the child.
    Modulator scalar(0);
    scalar.child1 = &strike;
    EXPECT_TRUE(scalar.IsPerVoice());
    EXPECT_EQ(scalar.Value(), 0.0);
    FrameVoice half = Voice(63.5f);
    EXPECT_FLOAT_EQ(scalar.VoiceValue(&half, 0, 0.0f, 0.0f), 0.5f);
    // ... and a global child is read at the engine's song position.
    Modulator sine(28);
    scalar.child1 = &sine;
    SongPosition quarter(0.25);
    EXPECT_FLOAT_EQ(scalar.VoiceValue(&half, 0, 0.0f, 0.0f), 0.5f);

    // Kinds without a value of their own.
    for (int kind : {5, 9, 11, 19, 23, 24, 27, 32, 99, 102, 109, 112, 300})
    {
        const Modulator m(kind);
        EXPECT_EQ(m.ValueAt(0.3f), 0.0f) << kind;
        float out = -1.0f;
        EXPECT_FALSE(m.EvaluateForVoice(&v, &out, 1, 0, 0.0f, 0.0f)) << kind;
        EXPECT_EQ(out, -1.0f);
    }
}

TEST(Modulator, IsPerVoiceByKind)
{
    Modulator strike(1), plain(0);
    struct Case
    {
        int kind;
        bool alone, withStrike1, withStrike2, withStrike3;
    };
    const Case cases[] = {
        {0, false, true, false, false},    {1, true, true, true, true},
        {20, true, true, true, true},      {21, false, true, true, true},
        {22, false, false, true, true},    {28, false, false, true, true},
        {30, false, false, true, true},    {31, false, false, true, false},
        {25, true, true, true, true},      {kExternalValueKind, false, false, false, false},
        {255, false, false, false, false}, {50, true, true, true, true},
        {200, true, true, true, true},
    };
    for (const Case& c : cases)
    {
        Modulator m(c.kind);
        EXPECT_EQ(m.IsPerVoice(), c.alone) << c.kind;
        m.child1 = &strike;
        EXPECT_EQ(m.IsPerVoice(), c.withStrike1) << c.kind;
        m.child1 = &plain;
        m.child2 = &strike;
        EXPECT_EQ(m.IsPerVoice(), c.withStrike2) << c.kind;
        m.child2 = &plain;
        m.child3 = &strike;
        EXPECT_EQ(m.IsPerVoice(), c.withStrike3) << c.kind;
    }
}

TEST(Modulator, ExternalValue)
{
    std::atomic<float> history[kModulatorTargetHistory] = {};
    Modulator m(kExternalValueKind);
    m.target = history;
    history[kModulatorTargetHistory - 1] = 0.3f;
    history[0] = 0.9f; // older entries are not read
    struct Case
    {
        int mode;
        float global, perVoice;
    };
    const Case cases[] = {{0, 0.3f, 0.3f}, {1, 0.7f, 0.7f}, {2, 0.3f, 0.3f}, {3, 0.3f, 0.3f}, {4, 0.0f, 0.3f}};
    for (const Case& c : cases)
    {
        m.targetMode = c.mode;
        EXPECT_FLOAT_EQ(m.ValueAt(0.0f), c.global) << c.mode;
        EXPECT_FLOAT_EQ(m.VoiceValue(nullptr, 0, 0.0f, 0.0f), c.perVoice) << c.mode;
    }
    history[kModulatorTargetHistory - 1] = 1.4f;
    m.targetMode = 1;
    EXPECT_EQ(m.ValueAt(0.0f), 0.0f);
    m.targetMode = 0;
    EXPECT_EQ(m.ValueAt(0.0f), 1.0f);
    EXPECT_FALSE(m.IsPerVoice());

    Modulator unbound(kExternalValueKind); // no target yet: no value, no crash
    EXPECT_EQ(unbound.ValueAt(0.0f), 0.0f);
    EXPECT_EQ(unbound.VoiceValue(nullptr, 0, 0.0f, 0.0f), 0.0f);
}

TEST(Modulator, CableReadsTheHostParameterItPointsTo)
{
    // A parameter table as the player keeps it: 100 hosts x 100 records.
    constexpr int kHosts = 100, kParameters = 100;
    std::vector<ParameterRecord> table(kHosts * kParameters, ParameterRecord(0));
    auto at = [&](int host, int parameter) -> ParameterRecord& { return table[host * kParameters + parameter]; };

    at(26, 1).x1 = 0.7f; // the source knob
    ParameterRecord& cable = at(5, 2);
    cable = ParameterRecord(kCableKind);
    cable.link = &at(26, 1);
    cable.linkHost = 26;
    cable.linkParameter = 1;
    SongPosition pos(0.25);
    EXPECT_FLOAT_EQ(float(cable.Value()), 0.7f);
    at(26, 1).x1 = 0.2f; // the cable follows the parameter
    EXPECT_FLOAT_EQ(float(cable.Value()), 0.2f);
    EXPECT_FALSE(cable.IsPerVoice());

    // Cable to a cable to a song-position sine.
    at(26, 3) = ParameterRecord(28);
    at(7, 0) = ParameterRecord(kCableKind);
    at(7, 0).link = &at(26, 3);
    cable.link = &at(7, 0);
    EXPECT_FLOAT_EQ(float(cable.Value()), 0.5f);

    // Cable to a per-voice source: no global value, the voice's value per voice.
    at(26, 3) = ParameterRecord(1);
    EXPECT_TRUE(cable.IsPerVoice());
    EXPECT_EQ(cable.Value(), 0.0);
    FrameVoice v = Voice(63.5f);
    EXPECT_FLOAT_EQ(cable.VoiceValue(&v, 0, 48000.0f, 0.0f), 0.5f);

    // A cable without a source gives nothing.
    ParameterRecord loose(kCableKind);
    EXPECT_EQ(loose.Value(), 0.0);
    EXPECT_FALSE(loose.IsPerVoice());
    float out = -1.0f;
    EXPECT_FALSE(loose.EvaluateForVoice(&v, &out, 1, 0, 0.0f, 0.0f));
}

TEST(Modulator, PairTable)
{
    const float pairs[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    Modulator first(100), second(101);
    first.SetPairTable(3, pairs);
    second.SetPairTable(3, pairs);
    EXPECT_EQ(first.PairCount(), 3);
    EXPECT_EQ(first.Pairs(), pairs);
    FrameVoice v = Voice(100.0f);
    v.age = 4; // pair 1
    EXPECT_EQ(first.VoiceValue(&v, 0, 0.0f, 0.0f), 0.3f);
    EXPECT_EQ(second.VoiceValue(&v, 0, 0.0f, 0.0f), 0.4f);
    v.age = 6;
    EXPECT_EQ(first.VoiceValue(&v, 0, 0.0f, 0.0f), 0.1f);
    float out[2];
    EXPECT_FALSE(first.EvaluateForVoice(&v, out, 2, 0, 0.0f, 0.0f)); // one value only
    EXPECT_FALSE(first.EvaluateForVoice(nullptr, out, 1, 0, 0.0f, 0.0f));
    EXPECT_EQ(first.ValueAt(0.0f), 0.0f);
    Modulator emptyTable(100);
    EXPECT_FALSE(emptyTable.EvaluateForVoice(&v, out, 1, 0, 0.0f, 0.0f));
}
