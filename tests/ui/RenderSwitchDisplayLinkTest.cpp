// With the remote display asked for in "network.txt" the main render
// component draws through the UDP display link: a display client on
// 127.0.0.1:2118 (python3) receives its frame-counter and sprite packets, and
// the pointer packets it sends back drive the first-run terms page: resting
// on the page's bottom scrolls it to the end, and a click on "I ACCEPT"
// accepts the terms.
#include "app/ControllerTestSupport.h"

#include "render/DisplayLink.h"
#include "render/UDPServer.h"
#include "ui/EULAView.h"
#include "ui/RenderSwitchComponent.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// The client: binds 2118, waits for the first sprite packet, then rests the
// pointer on (x, y) for 1.5 s (no click), clicks there, and keeps listening
// for another second. Prints the count of each packet kind it received from
// port 2117.
const char* const kClient = R"(
import socket, struct, sys, time
x, y = int(sys.argv[1]), int(sys.argv[2])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('127.0.0.1', 2118))
print('ready', flush=True)
s.settimeout(0.2)
counts = {}
def pointer(click):
    s.sendto(struct.pack('<ciiiiBBBBB', b'M', x, y, 0, 0, 0, 0, 0, click, 0), ('127.0.0.1', 2117))
def listen(seconds):
    end = time.time() + seconds
    while time.time() < end:
        try:
            d, a = s.recvfrom(65536)
        except socket.timeout:
            continue
        if a[1] == 2117 and d:
            k = chr(d[0])
            counts[k] = counts.get(k, 0) + 1
end = time.time() + 20
while counts.get('o', 0) == 0 and time.time() < end:
    listen(0.2)
pointer(0)
listen(1.5)
pointer(1)
listen(1.0)
print(' '.join('%s=%d' % kv for kv in sorted(counts.items())), flush=True)
)";

int Count(const juce::String& summary, const char* kind)
{
    for (const juce::String& item : juce::StringArray::fromTokens(summary, " ", ""))
        if (item.upToFirstOccurrenceOf("=", false, false) == kind)
            return item.fromFirstOccurrenceOf("=", false, false).getIntValue();
    return 0;
}
} // namespace

using RenderSwitchDisplayLink = apptest::ControllerTest;

TEST_F(RenderSwitchDisplayLink, AClientOnPort2118SeesTheFramesAndItsClickAcceptsTheTerms)
{
    apptest::WritePreferencesFile("network.txt", "network : Server\n{\n   name : studio\n}\n");
    auto controller = apptest::MakeController(juce::AudioProcessor::wrapperType_Standalone);
    ASSERT_TRUE(controller->UsesUdpDisplay());
    ASSERT_FALSE(EULAView::GetMarkerFile().existsAsFile());

    constexpr int kWidth = 400, kHeight = 300;
    // The middle of the accept button, in the frame's pixels.
    const Sprite button = EULAView::AcceptButtonRect(Sprite(kWidth, kHeight));
    const int x = static_cast<int>(button.xx + button.ww / 2), y = static_cast<int>(button.yy + button.hh / 2);

    juce::ChildProcess client;
    ASSERT_TRUE(client.start(juce::StringArray{"python3", "-c", kClient, juce::String(x), juce::String(y)}));
    std::string ready;
    while (ready.find("ready\n") == std::string::npos)
    {
        char byte = 0;
        ASSERT_EQ(client.readProcessOutput(&byte, 1), 1) << "the client could not bind 127.0.0.1:2118";
        ready.push_back(byte);
    }

    {
        RenderSwitchComponent component(*controller);
        auto* server = dynamic_cast<UDPServer*>(component.GetSpriteServer());
        ASSERT_NE(server, nullptr);
        ASSERT_TRUE(server->IsLinked()) << "port 2117 of 127.0.0.1 is held by another program";
        component.setSize(kWidth, kHeight);

        // Frames run on the server's thread; the click arrives after the
        // client's rest of 1.5 s.
        for (int i = 0; i < 300 && !EULAView::GetMarkerFile().existsAsFile(); ++i)
            juce::Thread::sleep(50);
        EXPECT_TRUE(EULAView::GetMarkerFile().existsAsFile());
    }
    const juce::String summary = client.readAllProcessOutput().trim();
    client.waitForProcessToFinish(5000);
    EXPECT_GT(Count(summary, "m"), 10) << summary;
    EXPECT_GT(Count(summary, "o"), 10) << summary;
    EXPECT_GT(Count(summary, "q"), 0) << summary;
}
