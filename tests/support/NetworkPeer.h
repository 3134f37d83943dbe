#pragma once

// The outside peer of the UDP note link tests: tests/support/udp_note_peer.py
// run by python3 on 127.0.0.1, capturing what a sender sends (and decoding it
// on its own) or replaying datagrams to a receiver one step at a time.
#include <juce_core/juce_core.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace networkpeer
{
using Datagram = std::vector<uint8_t>;

inline juce::File PeerScript()
{
    return juce::File(TONVIK_SOURCE_DIR).getChildFile("tests/support/udp_note_peer.py");
}

// A UDP port of 127.0.0.1 that was free a moment ago.
inline int FreeUdpPort()
{
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(s);
    return port;
}

// One line of the peer's standard output (without the line feed).
inline std::string ReadLine(juce::ChildProcess& process)
{
    std::string line;
    char c = 0;
    while (process.readProcessOutput(&c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

// python3 receiving on a port: Start waits until it listens, Finish until it
// has the datagrams (or gave up) and returns them decoded, one JSON object each.
class Capture
{
public:
    bool Start(int port, int count)
    {
        const juce::StringArray arguments{"python3",           PeerScript().getFullPathName(),
                                          "capture",           juce::String(port),
                                          juce::String(count), output.getFile().getFullPathName()};
        return process.start(arguments, juce::ChildProcess::wantStdOut) && ReadLine(process) == "ready";
    }
    // The decoded datagrams, in the order they came; fewer when some never came.
    std::vector<juce::var> Finish()
    {
        process.waitForProcessToFinish(20000);
        std::vector<juce::var> packets;
        juce::StringArray lines;
        output.getFile().readLines(lines);
        for (const juce::String& line : lines)
            if (line.isNotEmpty())
                packets.push_back(juce::JSON::parse(line));
        return packets;
    }

private:
    juce::ChildProcess process;
    juce::TemporaryFile output{".jsonl"};
};

// The raw bytes of a datagram as Capture decoded it.
inline Datagram BytesOf(const juce::var& packet)
{
    juce::MemoryBlock block;
    block.loadFromHexString(packet["hex"].toString());
    const auto* begin = static_cast<const uint8_t*>(block.getData());
    return Datagram(begin, begin + block.getSize());
}

// python3 sending given datagrams to a port, Step(k) sending the next k and
// returning once they are on their way (loopback delivers them at once).
class Replay
{
public:
    bool Start(const std::vector<Datagram>& datagrams, int port)
    {
        juce::String text;
        for (const Datagram& d : datagrams)
            text << (d.empty() ? juce::String("-") : juce::String::toHexString(d.data(), int(d.size()), 0)) << "\n";
        if (!input.getFile().replaceWithText(text))
            return false;
        const juce::StringArray arguments{"python3", PeerScript().getFullPathName(), "replay",
                                          input.getFile().getFullPathName(), juce::String(port)};
        if (!process.start(arguments, juce::ChildProcess::wantStdOut))
            return false;
        const juce::String ready = ReadLine(process);
        if (!ready.startsWith("ready "))
            return false;
        controlPort = ready.fromFirstOccurrenceOf(" ", false, false).getIntValue();
        return control.bindToPort(0, "127.0.0.1");
    }
    // True when the peer confirmed the datagrams went out.
    bool Step(int k = 1)
    {
        const juce::String message(k);
        if (control.write("127.0.0.1", controlPort, message.toRawUTF8(), int(message.getNumBytesAsUTF8())) <= 0)
            return false;
        if (control.waitUntilReady(true, 10000) != 1)
            return false;
        char answer[64] = {};
        return control.read(answer, sizeof answer - 1, false) > 0 && juce::String(answer).startsWith("sent ");
    }
    ~Replay()
    {
        if (controlPort > 0)
            control.write("127.0.0.1", controlPort, "quit", 4);
        process.waitForProcessToFinish(5000);
    }

private:
    juce::ChildProcess process;
    juce::TemporaryFile input{".hex"};
    juce::DatagramSocket control{false};
    int controlPort = 0;
};
} // namespace networkpeer
