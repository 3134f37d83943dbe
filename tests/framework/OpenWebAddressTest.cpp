// Web addresses go to the desktop opener as one argument, never through a shell.
#include "framework/OpenWebAddress.h"
#include "tests/support/FakeOpener.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

using testsupport::FakeOpener;

TEST(OpenWebAddress, OnlyHttpAndHttpsAddressesAreWebAddresses)
{
    // An upper-case scheme passes too, and so do shell signs after the host, because they are
    // legal text for an opener that gets no shell.
    for (const char* url :
         {"http://corvane.com", "https://corvane.com/tonvik?a=1&b=2", "HTTPS://x.org/", "https://x.org/a;b$(c)`d`"})
        EXPECT_TRUE(IsWebAddress(url)) << url;
    // A bare scheme, an empty host, a blank, a line end or a leading dash is enough for refusal.
    for (const char* url :
         {"", "file:///etc/passwd", "javascript:alert(1)", "ftp://x.org", "http://", "https:///path",
          "https://x.org/a b", "https://x.org/\n", "-https://x.org", "/usr/bin/xterm", "mailto:me@x.org"})
        EXPECT_FALSE(IsWebAddress(url)) << url;
}

TEST(OpenWebAddress, TheAddressReachesTheOpenerAsOneUntouchedArgument)
{
    FakeOpener opener;
    // Refused addresses start nothing.
    EXPECT_FALSE(OpenWebAddress("file:///etc/passwd"));
    EXPECT_FALSE(OpenWebAddress("x; touch /tmp/tonvik_pwned"));

    // A shell would turn ${IFS} into a blank and run the touch, while the address itself holds no
    // blank.
    const std::string tricky = "https://x.org/a;touch${IFS}/tmp/tonvik_pwned&b=$(id)'\"`id`";
    ASSERT_TRUE(OpenWebAddress(tricky));
    const juce::StringArray lines = opener.WaitForCalls(1);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].toStdString(), "1|" + tricky);
    // The file would exist if a shell had read the address.
    EXPECT_FALSE(juce::File("/tmp/tonvik_pwned").exists());
}
