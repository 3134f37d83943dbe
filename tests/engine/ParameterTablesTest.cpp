#include "engine/ParameterTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
using PT = ParameterTables;

ParameterRecord Cable(PT& t, int host, int parameter)
{
    ParameterRecord r = PT::DefaultRecord();
    r.kind = kCableKind;
    r.link = &t.Edit(host, parameter);
    r.linkHost = host;
    r.linkParameter = parameter;
    return r;
}

bool SameBytes(const ParameterRecord& a, const ParameterRecord& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Index of p among the records starting at base, or -1.
int Position(const ParameterRecord* base, const Modulator* p)
{
    if (p == nullptr)
        return -1;
    for (int i = 0; i < PT::kRecords; ++i)
        if (base + i == p)
            return i;
    return -2; // outside the table
}

// Every link of hosts 0..35, parameters 0..23 points into the given table.
::testing::AssertionResult LinksPointInto(const ParameterRecord* base, const PT& t, bool audio)
{
    for (int h = 0; h < PT::kLinkedHosts; ++h)
        for (int p = 0; p < PT::kLinkedParameters; ++p)
        {
            const ParameterRecord& r = audio ? t.Audio(h, p) : t.Published(h, p);
            const Modulator* links[] = {r.kind == kCableKind ? r.link : nullptr, r.child1, r.child2, r.child3,
                                        r.child4};
            for (const Modulator* l : links)
                if (l != nullptr && Position(base, l) < 0)
                    return ::testing::AssertionFailure() << "record (" << h << ", " << p << ") links outside";
        }
    return ::testing::AssertionSuccess();
}
} // namespace

TEST(ParameterTables, AllThreeTablesStartWithDefaultRecords)
{
    auto t = std::make_unique<PT>();
    const ParameterRecord d = PT::DefaultRecord();
    EXPECT_EQ(d.kind, 0);
    EXPECT_FLOAT_EQ(d.x1, 1.0f);
    EXPECT_FLOAT_EQ(d.t1, 0.25f);
    EXPECT_FLOAT_EQ(d.x2, 0.5f);
    EXPECT_FLOAT_EQ(d.t2, 0.5f);
    EXPECT_FLOAT_EQ(d.x3, 1.0f);
    EXPECT_FLOAT_EQ(d.t3, 1.0f);
    EXPECT_FLOAT_EQ(d.x4, 0.15f);
    EXPECT_EQ(d.link, nullptr);
    EXPECT_EQ(d.child1, nullptr);
    for (int i : {0, 4321, 9999})
    {
        EXPECT_TRUE(SameBytes(t->Edit(i / 100, i % 100), d));
        EXPECT_TRUE(SameBytes(t->Published(i / 100, i % 100), d));
        EXPECT_TRUE(SameBytes(t->Audio(i / 100, i % 100), d));
    }
    EXPECT_EQ(t->GetTableTakeBlock(), 0);
}

TEST(ParameterTables, CableBackToItsSourceIsRefusedAndLeavesTheRecord)
{
    auto t = std::make_unique<PT>();
    // A = (2, 3), B = (5, 7); A follows B.
    ASSERT_TRUE(t->SetRecord(2, 3, Cable(*t, 5, 7)));
    ParameterRecord before = t->Edit(5, 7);
    before.x1 = 0.3f;
    ASSERT_TRUE(t->SetRecord(5, 7, before));
    // B follows A: a loop.
    EXPECT_FALSE(t->SetRecord(5, 7, Cable(*t, 2, 3)));
    EXPECT_TRUE(SameBytes(t->Edit(5, 7), before));
    EXPECT_EQ(t->Edit(2, 3).link, &t->Edit(5, 7));
    // A record linking to itself is the shortest loop.
    EXPECT_FALSE(t->SetRecord(4, 4, Cable(*t, 4, 4)));
    EXPECT_TRUE(t->CheckAllLinks());
}

TEST(ParameterTables, DiamondIsRefusedWhileFanInFromSeparateRecordsIsAccepted)
{
    auto t = std::make_unique<PT>();
    // Top (0, 0) has two sources, (0, 1) and (0, 2), that both follow (0, 3).
    ASSERT_TRUE(t->SetRecord(0, 1, Cable(*t, 0, 3)));
    ASSERT_TRUE(t->SetRecord(0, 2, Cable(*t, 0, 3)));
    // Two separate records reaching one source: each walk sees it once.
    EXPECT_TRUE(t->CheckAllLinks());

    ParameterRecord top = PT::DefaultRecord();
    top.child1 = &t->Edit(0, 1);
    top.child2 = &t->Edit(0, 2);
    EXPECT_FALSE(t->SetRecord(0, 0, top)); // (0, 3) reached twice from (0, 0)
    EXPECT_TRUE(SameBytes(t->Edit(0, 0), PT::DefaultRecord()));

    top.child2 = nullptr;
    EXPECT_TRUE(t->SetRecord(0, 0, top));
}

TEST(ParameterTables, LinksOutsideTheLinkedRangeAreRefused)
{
    auto t = std::make_unique<PT>();
    ParameterRecord outside = PT::DefaultRecord();
    struct Case
    {
        int host, parameter, toHost, toParameter;
        bool accepted;
    };
    const Case cases[] = {
        {35, 23, 0, 0, true},  {0, 0, 35, 23, true}, // the corners of the range
        {36, 0, 0, 0, false},  {0, 24, 0, 0, false}, // the record is outside
        {99, 99, 0, 0, false}, {0, 0, 36, 0, false}, // ...or its target
        {0, 0, 0, 24, false},  {1, 1, 80, 50, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(t->SetRecord(c.host, c.parameter, Cable(*t, c.toHost, c.toParameter)), c.accepted)
            << c.host << "," << c.parameter << " -> " << c.toHost << "," << c.toParameter;
        ParameterRecord child = PT::DefaultRecord();
        child.child3 = &t->Edit(c.toHost, c.toParameter);
        t->ResetHost(c.host);
        EXPECT_EQ(t->SetRecord(c.host, c.parameter, child), c.accepted);
        t->ResetHost(c.host);
    }
    // A link to a record that is not in the edit table at all.
    ParameterRecord stray = PT::DefaultRecord();
    stray.kind = kCableKind;
    stray.link = &outside;
    EXPECT_FALSE(t->SetRecord(3, 3, stray));
    stray.link = reinterpret_cast<Modulator*>(reinterpret_cast<char*>(&t->Edit(3, 4)) + 8); // inside, misaligned
    EXPECT_FALSE(t->SetRecord(3, 3, stray));
    // A non-cable record's link field is not a link.
    stray.kind = 0;
    EXPECT_TRUE(t->SetRecord(3, 3, stray));
}

TEST(ParameterTables, PublishAndTakePointLinksIntoTheirOwnTable)
{
    auto t = std::make_unique<PT>();
    ASSERT_TRUE(t->SetRecord(0, 0, Cable(*t, 1, 1)));
    ParameterRecord modulated = PT::DefaultRecord();
    modulated.child1 = &t->Edit(35, 23);
    modulated.child4 = &t->Edit(2, 0);
    ASSERT_TRUE(t->SetRecord(10, 5, modulated));
    t->Edit(10, 5).x2 = 0.75f;

    t->Publish();
    {
        const juce::ScopedLock held(t->GetLock());
        EXPECT_EQ(t->Published(0, 0).link, &t->Published(1, 1));
        EXPECT_EQ(t->Published(10, 5).child1, &t->Published(35, 23));
        EXPECT_EQ(t->Published(10, 5).child4, &t->Published(2, 0));
        EXPECT_FLOAT_EQ(t->Published(10, 5).x2, 0.75f);
        EXPECT_TRUE(LinksPointInto(&t->Published(0, 0), *t, false));
    }
    // Not yet taken: the audio table still has the defaults.
    EXPECT_EQ(t->Audio(0, 0).link, nullptr);

    EXPECT_TRUE(t->Take(41));
    EXPECT_EQ(t->GetTableTakeBlock(), 41);
    EXPECT_EQ(t->Audio(0, 0).link, &t->Audio(1, 1));
    EXPECT_EQ(t->Audio(10, 5).child1, &t->Audio(35, 23));
    EXPECT_EQ(t->Audio(10, 5).child4, &t->Audio(2, 0));
    EXPECT_FLOAT_EQ(t->Audio(10, 5).x2, 0.75f);
    EXPECT_EQ(t->Audio(0, 0).linkHost, 1);
    EXPECT_TRUE(LinksPointInto(&t->Audio(0, 0), *t, true));

    // The audio table follows the published table, not later edits.
    t->Edit(10, 5).x2 = 0.1f;
    EXPECT_TRUE(t->Take(42));
    EXPECT_FLOAT_EQ(t->Audio(10, 5).x2, 0.75f);
}

TEST(ParameterTables, LinksWrittenPastSetRecordNeverReachTheAudioTable)
{
    auto t = std::make_unique<PT>();
    ParameterRecord stray;
    // A module writing its block directly can store links SetRecord refuses.
    t->Edit(50, 0).kind = kCableKind;
    t->Edit(50, 0).link = &t->Edit(0, 0);
    t->Edit(0, 30).child2 = &t->Edit(1, 1);
    t->Edit(0, 1).kind = kCableKind;
    t->Edit(0, 1).link = &stray;
    t->Publish();
    ASSERT_TRUE(t->Take(1));
    EXPECT_EQ(t->Audio(50, 0).link, nullptr);
    EXPECT_EQ(t->Audio(0, 30).child2, nullptr);
    EXPECT_EQ(t->Audio(0, 1).link, nullptr);
    EXPECT_EQ(t->Audio(50, 0).kind, kCableKind); // the rest of the record is copied
}

TEST(ParameterTables, ResetHostClearsItsBlockAndCablesIntoIt)
{
    auto t = std::make_unique<PT>();
    ASSERT_TRUE(t->SetRecord(1, 0, Cable(*t, 4, 2)));
    ASSERT_TRUE(t->SetRecord(2, 5, Cable(*t, 4, 9)));
    ASSERT_TRUE(t->SetRecord(3, 0, Cable(*t, 5, 0)));
    t->Edit(4, 2).x1 = 0.2f;
    t->Edit(4, 99).x3 = 0.9f;
    t->ResetHost(4);
    for (int p = 0; p < PT::kParameters; ++p)
        EXPECT_TRUE(SameBytes(t->Edit(4, p), PT::DefaultRecord()));
    EXPECT_TRUE(SameBytes(t->Edit(1, 0), PT::DefaultRecord()));
    EXPECT_TRUE(SameBytes(t->Edit(2, 5), PT::DefaultRecord()));
    EXPECT_EQ(t->Edit(3, 0).link, &t->Edit(5, 0)); // into another host: kept
}

// Taking only the changed hosts must leave the audio table exactly as a copy
// of the whole published table would.
TEST(ParameterTables, TakeMatchesAWholeTableCopyOverRandomEdits)
{
    auto t = std::make_unique<PT>();
    std::mt19937 random(7);
    std::uniform_int_distribution<int> host(0, 99), linkedHost(0, 35), parameter(0, 99), linkedParameter(0, 23);
    for (int round = 0; round < 60; ++round)
    {
        for (int e = 0; e < 8; ++e)
        {
            const int kind = static_cast<int>(random() % 3);
            if (kind == 0)
                t->Edit(host(random), parameter(random)).x1 = float(random() % 1000) / 1000.0f;
            else if (kind == 1)
                t->SetRecord(linkedHost(random), linkedParameter(random),
                             Cable(*t, linkedHost(random), linkedParameter(random)));
            else
                t->ResetHost(linkedHost(random));
        }
        if (round % 3 != 2)
            t->Publish();
        ASSERT_TRUE(t->Take(round));
        const juce::ScopedLock held(t->GetLock());
        for (int h = 0; h < PT::kHosts; ++h)
            for (int p = 0; p < PT::kParameters; ++p)
            {
                const ParameterRecord& a = t->Audio(h, p);
                const ParameterRecord& s = t->Published(h, p);
                ASSERT_EQ(a.kind, s.kind);
                ASSERT_EQ(a.x1, s.x1);
                ASSERT_EQ(Position(&t->Audio(0, 0), a.link), Position(&t->Published(0, 0), s.link));
                ASSERT_EQ(Position(&t->Audio(0, 0), a.child1), Position(&t->Published(0, 0), s.child1));
            }
    }
}

// While the message thread holds the table lock, the audio thread's take
// neither waits nor copies; once released the next take copies.
TEST(ParameterTables, TakeNeverWaitsForTheMessageThread)
{
    auto t = std::make_unique<PT>();
    t->Edit(7, 7).x1 = 0.4f;
    t->Publish();
    ASSERT_TRUE(t->Take(5));

    std::atomic<bool> holding{false}, release{false};
    std::thread message([&] {
        const juce::ScopedLock held(t->GetLock());
        t->Edit(7, 7).x1 = 0.6f; // mid-edit of a publish
        holding = true;
        while (!release.load())
            std::this_thread::yield();
    });
    while (!holding.load())
        std::this_thread::yield();

    // Each take is timed on its own: a take that waited for the lock would
    // make every one slow, while a loaded machine only stalls a few of them,
    // so the median take is held to 2 ms.
    int refused = 0;
    std::vector<std::chrono::steady_clock::duration> took;
    for (int i = 0; i < 100; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        refused += t->Take(6 + i) ? 0 : 1;
        took.push_back(std::chrono::steady_clock::now() - start);
    }
    std::nth_element(took.begin(), took.begin() + 50, took.end());
    EXPECT_EQ(refused, 100);
    EXPECT_LT(took[50], std::chrono::milliseconds(2));
    EXPECT_EQ(t->GetTableTakeBlock(), 5);
    EXPECT_FLOAT_EQ(t->Audio(7, 7).x1, 0.4f);

    release = true;
    message.join();
    t->Publish();
    EXPECT_TRUE(t->Take(200));
    EXPECT_EQ(t->GetTableTakeBlock(), 200);
    EXPECT_FLOAT_EQ(t->Audio(7, 7).x1, 0.6f);
}

// A message thread publishing whole generations of the table while the audio
// thread takes: every take sees one generation whole, with its links in place.
TEST(ParameterTables, ConcurrentPublishAndTakeNeverMixGenerations)
{
    auto t = std::make_unique<PT>();
    std::atomic<bool> done{false};
    std::atomic<int> published{0};
    std::thread message([&] {
        for (int gen = 1; gen <= 150; ++gen)
        {
            for (int h = 0; h < PT::kLinkedHosts; h += 5)
                for (int p = 1; p < PT::kLinkedParameters; ++p)
                    t->Edit(h, p).x3 = static_cast<float>(100 + gen);
            // A cable whose target moves with the generation.
            t->SetRecord(0, 0, Cable(*t, 5 + gen % 30, gen % 24));
            t->Publish();
            published = gen;
        }
        done = true;
    });

    int takes = 0;
    std::string fault;
    while (!done.load() || takes == 0)
    {
        if (!t->Take(takes))
            continue;
        ++takes;
        const float gen = t->Audio(0, 1).x3;
        for (int h = 0; h < PT::kLinkedHosts && fault.empty(); h += 5)
            for (int p = 1; p < PT::kLinkedParameters; ++p)
                if (t->Audio(h, p).x3 != gen)
                {
                    fault = "mixed generations";
                    break;
                }
        const Modulator* link = t->Audio(0, 0).link;
        if (gen >= 100.0f && fault.empty())
        {
            const int g = static_cast<int>(gen) - 100;
            if (link != &t->Audio(5 + g % 30, g % 24))
                fault = "cable points elsewhere: gen " + std::to_string(g) + " at " +
                        std::to_string(Position(&t->Audio(0, 0), link));
        }
        if (!fault.empty())
            break;
    }
    message.join();
    EXPECT_TRUE(fault.empty()) << fault;
    EXPECT_GT(takes, 0);
    t->Take(9999);
    EXPECT_EQ(t->Audio(0, 1).x3, 250.0f);
}
