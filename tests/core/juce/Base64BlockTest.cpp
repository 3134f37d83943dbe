// Base64 text from outside: the byte count must be a plain number that the
// characters can fill; JUCE's own texts decode as before.
#include "core/juce/Base64Block.h"

#include <gtest/gtest.h>

TEST(Base64Block, CountsTheCharactersCannotFillAreRefused)
{
    struct Case
    {
        const char* text;
        bool decodes;
        size_t bytes;
    };
    // Each character carries 6 bits, so AAAA fills 3 bytes and a count of 4 is refused. A count of
    // 0 needs no characters and gives an empty block; refused texts must leave the block empty
    // too.
    const Case cases[] = {
        {"-1.AAAA", false, 0}, {"3.AAAA", true, 3}, {"4.AAAA", false, 0},        {"2000000000.AAAA", false, 0},
        {"0.", true, 0},       {".AAAA", false, 0}, {"+3.AAAA", false, 0},       {" 3.AAAA", false, 0},
        {"AAAA", false, 0},    {"", false, 0},      {"99999999999.A", false, 0},
    };
    for (const Case& c : cases)
    {
        juce::MemoryBlock out;
        EXPECT_EQ(DecodeBase64Block(c.text, out), c.decodes) << c.text;
        EXPECT_EQ(out.getSize(), c.bytes) << c.text;
    }
}

TEST(Base64Block, JucesOwnTextsComeBackByteForByte)
{
    juce::Random random(76);
    // Sizes 1, 2 and 3 cover each remainder: 8 and 16 bits end partway through a character, 24
    // bits fill four exactly.
    for (const size_t size : {size_t(1), size_t(2), size_t(3), size_t(100), size_t(70001)})
    {
        juce::MemoryBlock block(size);
        random.fillBitsRandomly(block.getData(), size);
        juce::MemoryBlock out;
        ASSERT_TRUE(DecodeBase64Block(block.toBase64Encoding(), out)) << size;
        EXPECT_TRUE(out == block) << size;
    }
}
