// The names a saved state may have looked up in its patch's folder.
#include "framework/PlainFileName.h"

#include <gtest/gtest.h>

#include <string>

// In this table every name that is a plain entry is also a bin entry; separators and a tilde are
// refused only by the stricter check.
TEST(PlainFileName, EntryNamesAreOnePlainBinName)
{
    struct Case
    {
        std::string name;
        bool entry; // NamesBinEntry
        bool plain; // IsPlainEntryName
    };
    // 95 letters plus the four characters of ".bin" make 99 and pass; one letter more makes 100,
    // and both checks refuse it.
    const Case cases[] = {
        {"looper 5.bin", true, true},
        {"plugin 12.bin", true, true},
        {".bin", true, true},
        {std::string(95, 'a') + ".bin", true, true},
        {std::string(96, 'a') + ".bin", false, false},
        {"../looper 5.bin", true, false},
        {"sub/looper 5.bin", true, false},
        {"sub\\looper 5.bin", true, false},
        {"/tmp/looper 5.bin", true, false},
        {"~looper.bin", true, false},
        {"looper 5.wav", false, false},
        {"bin", false, false},
        {"", false, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(NamesBinEntry(c.name), c.entry) << c.name;
        EXPECT_EQ(IsPlainEntryName(c.name), c.plain) << c.name;
    }
}
