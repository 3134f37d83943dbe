// The module log ring: kept bytes, overflow and several writers.
#include "framework/ModuleLogRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::string Drain(ModuleLogRing& ring)
{
    std::string out;
    char c = 0;
    while (ring.Read(c))
        out.push_back(c);
    return out;
}

// Lines of one writer thread: "T<k> <sequence> " and a filler letter up to 31
// characters, so a line torn or mixed with another one is recognisable.
constexpr size_t kLineLength = 31;
std::string MakeLine(int thread, int sequence)
{
    char head[32];
    std::snprintf(head, sizeof(head), "T%d %08d ", thread, sequence);
    std::string line(head);
    line.append(kLineLength - line.size(), static_cast<char>('a' + (thread * 7 + sequence) % 26));
    return line;
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n')
        {
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// A piece of one writer's line left by gaps in the reading: the classes of
// its characters (T, digit, blank, letter) appear in that order in a whole
// line, and its filler letters are all the same.
bool IsLinePiece(const std::string& line)
{
    auto classOf = [](char c) {
        if (c == 'T')
            return 'T';
        if (c >= '0' && c <= '9')
            return 'D';
        if (c == ' ')
            return 'S';
        if (c >= 'a' && c <= 'z')
            return 'L';
        return '?';
    };
    std::string whole;
    for (char c : MakeLine(0, 0))
        whole.push_back(classOf(c));
    std::string piece;
    for (char c : line)
        piece.push_back(classOf(c));
    if (whole.find(piece) == std::string::npos)
        return false;
    const size_t firstLetter = line.find_first_of("abcdefghijklmnopqrstuvwxyz");
    return firstLetter == std::string::npos ||
           line.find_first_not_of(line[firstLetter], firstLetter) == std::string::npos;
}

// Checks that every complete line is one writer's line, whole, and that each
// writer's lines come in its order. allowTorn: pieces of lines cut by gaps
// in the reading may appear; each must still come from one writer's line.
void CheckLines(const std::vector<std::string>& lines, int threads, bool allowTorn, int& complete)
{
    std::vector<int> last(static_cast<size_t>(threads), -1);
    complete = 0;
    for (const std::string& line : lines)
    {
        int thread = -1, sequence = -1;
        if (line.size() == kLineLength && std::sscanf(line.c_str(), "T%d %d", &thread, &sequence) == 2 && thread >= 0 &&
            thread < threads)
        {
            ASSERT_EQ(line, MakeLine(thread, sequence)) << "a line was mixed with another one";
            ASSERT_GT(sequence, last[static_cast<size_t>(thread)]) << "lines of one writer out of order";
            last[static_cast<size_t>(thread)] = sequence;
            ++complete;
            continue;
        }
        ASSERT_TRUE(allowTorn) << "unexpected line: " << line;
        ASSERT_LT(line.size(), kLineLength) << line;
        ASSERT_TRUE(IsLinePiece(line)) << "mixed line: " << line;
    }
}
} // namespace

TEST(ModuleLogRing, KeepsTheNewestBytesWhenFull)
{
    auto ring = std::make_unique<ModuleLogRing>();
    // 99,998 characters and a newline fill the ring to the byte.
    std::string first(ModuleLogRing::kMaxHeld - 1, ' ');
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<char>('0' + i % 10);
    ring->WriteLine(first.c_str());
    EXPECT_EQ(ring->GetNumReady(), ModuleLogRing::kMaxHeld);

    ring->WriteLine("abc");
    EXPECT_EQ(ring->GetNumReady(), ModuleLogRing::kMaxHeld);
    const std::string held = Drain(*ring);
    ASSERT_EQ(held.size(), static_cast<size_t>(ModuleLogRing::kMaxHeld));
    // The four oldest bytes gave way; the new line is whole at the end.
    EXPECT_EQ(held, first.substr(4) + "\nabc\n");
    char c = 'z';
    EXPECT_FALSE(ring->Read(c));
    EXPECT_EQ(c, 'z');
    EXPECT_EQ(ring->GetNumReady(), 0);
}

TEST(ModuleLogRing, ReaderThatFellBehindSkipsToTheOldestKeptByte)
{
    auto ring = std::make_unique<ModuleLogRing>();
    ring->WriteLine("old");
    char c = 0;
    ASSERT_TRUE(ring->Read(c));
    EXPECT_EQ(c, 'o');
    // Three laps of the ring while the reader waits.
    std::string text;
    for (int i = 0; i < 3 * ModuleLogRing::kCapacity / 10; ++i)
    {
        char line[16];
        std::snprintf(line, sizeof(line), "%09d", i);
        ring->WriteLine(line);
        text += line;
        text += '\n';
    }
    // The line that was being read ends at the gap; then the newest bytes.
    const std::string held = Drain(*ring);
    EXPECT_EQ(held, "\n" + text.substr(text.size() - ModuleLogRing::kMaxHeld));
}

TEST(ModuleLogRing, AnOversizedLineKeepsItsEnd)
{
    auto ring = std::make_unique<ModuleLogRing>();
    std::string big(250000, 'x');
    big[big.size() - 1] = 'y';
    ring->WriteLine(big.c_str());
    const std::string held = Drain(*ring);
    ASSERT_EQ(held.size(), static_cast<size_t>(ModuleLogRing::kMaxHeld));
    EXPECT_EQ(held.substr(held.size() - 2), "y\n");
}

TEST(ModuleLogRing, ThreeWritersAndAReaderKeepEveryLineWhole)
{
    // Fewer bytes than the ring holds: every line must arrive, whole and in
    // each writer's order, while the reader runs alongside.
    auto ring = std::make_unique<ModuleLogRing>();
    constexpr int kThreads = 3;
    constexpr int kLines = 1000; // 3 x 1000 x 32 bytes < 99,999
    std::atomic<int> running{kThreads};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&ring, &running, t] {
            for (int i = 0; i < kLines; ++i)
                ring->WriteLine(MakeLine(t, i).c_str());
            --running;
        });
    std::string read;
    char c = 0;
    while (running.load() > 0)
        while (ring->Read(c))
            read.push_back(c);
    for (auto& w : writers)
        w.join();
    read += Drain(*ring);

    int complete = 0;
    CheckLines(SplitLines(read), kThreads, false, complete);
    EXPECT_EQ(complete, kThreads * kLines);
}

TEST(ModuleLogRing, ThreeWritersOverflowingTheRingNeverMixLines)
{
    auto ring = std::make_unique<ModuleLogRing>();
    constexpr int kThreads = 3;
    constexpr int kLines = 20000; // about six laps of the ring
    std::atomic<int> running{kThreads};
    // Whole-length lines the reader has taken so far. Halfway each writer
    // waits until the reader has taken one (at most 30 s, reached only by a
    // failing run), so lines are read while writers run however late a
    // loaded machine starts the reader.
    std::atomic<int> wholeLinesRead{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&ring, &running, &wholeLinesRead, t] {
            for (int i = 0; i < kLines; ++i)
            {
                if (i == kLines / 2)
                {
                    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                    while (wholeLinesRead.load() == 0 && std::chrono::steady_clock::now() < bound)
                        std::this_thread::yield();
                }
                ring->WriteLine(MakeLine(t, i).c_str());
            }
            --running;
        });
    // A reader running alongside sees torn lines only where it fell behind.
    std::string read;
    char c = 0;
    size_t lineStart = 0;
    while (running.load() > 0)
        for (int i = 0; i < 5000 && ring->Read(c); ++i)
        {
            read.push_back(c);
            if (c != '\n')
                continue;
            if (read.size() - lineStart == kLineLength + 1 && read[lineStart] == 'T')
                wholeLinesRead.fetch_add(1);
            lineStart = read.size();
        }
    for (auto& w : writers)
        w.join();
    int complete = 0;
    CheckLines(SplitLines(read), kThreads, true, complete);
    EXPECT_GT(complete, 0);

    // Whatever the reader left: at most the ring's worth (and the line end
    // that closes a line the reader stopped in), and a line written last is
    // there whole at the end.
    ring->WriteLine("END");
    const std::string rest = Drain(*ring);
    EXPECT_LE(rest.size(), static_cast<size_t>(ModuleLogRing::kMaxHeld) + 1);
    ASSERT_GE(rest.size(), 4u);
    EXPECT_EQ(rest.substr(rest.size() - 4), "END\n");
    std::vector<std::string> restLines = SplitLines(rest);
    restLines.pop_back();
    CheckLines(restLines, kThreads, true, complete);
}

TEST(ModuleLogRing, FullRingAfterThreeWritersHoldsTheNewestLinesInOrder)
{
    auto ring = std::make_unique<ModuleLogRing>();
    constexpr int kThreads = 3;
    constexpr int kLines = 5000;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&ring, t] {
            for (int i = 0; i < kLines; ++i)
                ring->WriteLine(MakeLine(t, i).c_str());
        });
    for (auto& w : writers)
        w.join();
    const std::string held = Drain(*ring);
    ASSERT_EQ(held.size(), static_cast<size_t>(ModuleLogRing::kMaxHeld));
    std::vector<std::string> lines = SplitLines(held);
    // Only the first line may have lost its beginning.
    int complete = 0;
    CheckLines(std::vector<std::string>(lines.begin() + 1, lines.end()), kThreads, false, complete);
    EXPECT_EQ(complete, static_cast<int>(lines.size()) - 1);
    // Kept lines are the newest: each writer's kept lines run without a gap
    // up to its last line.
    std::vector<std::vector<int>> kept(kThreads);
    for (size_t i = 1; i < lines.size(); ++i)
    {
        int thread = -1, sequence = -1;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "T%d %d", &thread, &sequence), 2);
        kept[static_cast<size_t>(thread)].push_back(sequence);
    }
    for (const auto& sequences : kept)
        for (size_t i = 0; i < sequences.size(); ++i)
            ASSERT_EQ(sequences[i], kLines - static_cast<int>(sequences.size()) + static_cast<int>(i));
}
