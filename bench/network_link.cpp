// The UDP note link's cost on the audio thread, per engine block:
//  - NetworkSenderBlock: the sender's audio pass on a frame of 0, 8, 12 and 16
//    voices (one datagram each), to a bound socket nobody reads (the kernel
//    drops what no longer fits, as when the other instance stalls).
//  - NetworkLinkBlock: sender and receiver in one block, the receiver reading
//    the datagram the sender just sent; the receiver's own cost is this minus
//    NetworkSenderBlock. With 16 voices the receiver reads 1,800 bytes and
//    drops them; 12 voices are the most it applies.
//  - NetworkReceiverIdleBlock: the receiver's block when nothing is pending.
// Peers: one plain sendto of the same datagram size (what sending cannot
// avoid), and a plain sendto and recv of it (what a link block cannot avoid).
#include "bench/support/QuietLogger.h"
#include "bench/support/TemporaryHomeMain.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "engine/OndrelEngine.h"
#include "framework/InstrumentKind.h"
#include "framework/MotherModuleAPI.h"
#include "io/NetworkModule.h"
#include "trackers/modules/CastovaModule.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
OndrelFrame MakeFrame(int voices)
{
    OndrelFrame f;
    for (int v = 0; v < voices; ++v)
    {
        FrameVoice& voice = *f.notes.AppendVoice();
        voice.Start(2000 + v, 40 + 3 * v, 40.2f + 3.0f * float(v), 60.0f, 0.5f, 0, 0);
        voice.age = 1; // the receiver holds the first eight
        for (int k = 0; k < kFramePartialCount; ++k)
            voice.partials[k].frequency = 82.4 * (k + 1);
    }
    return f;
}

// A socket bound to a free port of 127.0.0.1 that is never read.
struct Sink
{
    Sink()
    {
        handle = ::socket(AF_INET, SOCK_DGRAM, 0);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length);
    }
    ~Sink() { ::close(handle); }
    int Port() const { return ntohs(address.sin_port); }
    int handle = -1;
    sockaddr_in address{};
};

int FreePort()
{
    Sink probe;
    return probe.Port();
}

void NetworkSenderBlock(benchmark::State& state)
{
    QuietLogger logger;
    OndrelEngine engine(logger);
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    Sink sink;
    NetworkModule sender(api, engine, sink.Port());
    OndrelFrame frame = MakeFrame(static_cast<int>(state.range(0)));
    SignalBlock block(128);
    block.MakeCleared(SignalBlock::kStereo);
    for (auto _ : state)
        benchmark::DoNotOptimize(sender.ProcessAudioFrame(block, &frame));
    state.counters["bytes"] = sender.LastPacket().size;
}

void NetworkLinkBlock(benchmark::State& state)
{
    QuietLogger logger;
    OndrelEngine engine(logger);
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    const int port = FreePort();
    CastovaModule receiver(api, port);
    NetworkModule sender(api, engine, port);
    OndrelFrame frame = MakeFrame(static_cast<int>(state.range(0)));
    OndrelFrame incoming;
    SignalBlock out(128), in(128);
    for (auto _ : state)
    {
        sender.ProcessAudioFrame(out, &frame);
        in.MakeCleared(SignalBlock::kStereo);
        benchmark::DoNotOptimize(receiver.ProcessAudioFrame(in, &incoming));
    }
    state.counters["held"] = receiver.GetFrame().notes.count;
}

void NetworkReceiverIdleBlock(benchmark::State& state)
{
    MotherModuleAPI api(nullptr, "Tonvik", kInstrumentGuitar, 0);
    CastovaModule receiver(api, FreePort());
    OndrelFrame incoming;
    SignalBlock in(128);
    in.MakeCleared(SignalBlock::kStereo);
    for (auto _ : state)
        benchmark::DoNotOptimize(receiver.ProcessAudioFrame(in, &incoming));
}

void PlainSendtoPeer(benchmark::State& state)
{
    Sink sink;
    const int from = ::socket(AF_INET, SOCK_DGRAM, 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(8 + 112 * state.range(0)), 0x2a);
    for (auto _ : state)
        benchmark::DoNotOptimize(::sendto(from, bytes.data(), bytes.size(), MSG_DONTWAIT,
                                          reinterpret_cast<const sockaddr*>(&sink.address), sizeof sink.address));
    ::close(from);
}

// What a link block cannot avoid: one sendto and one recv of the datagram.
void PlainSendAndReceivePeer(benchmark::State& state)
{
    Sink sink;
    const int from = ::socket(AF_INET, SOCK_DGRAM, 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(8 + 112 * state.range(0)), 0x2a);
    std::vector<uint8_t> received(65536);
    for (auto _ : state)
    {
        ::sendto(from, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&sink.address),
                 sizeof sink.address);
        benchmark::DoNotOptimize(::recv(sink.handle, received.data(), received.size(), MSG_DONTWAIT));
    }
    ::close(from);
}
} // namespace

BENCHMARK(NetworkSenderBlock)->ArgName("voices")->Arg(0)->Arg(8)->Arg(12)->Arg(16);
BENCHMARK(NetworkLinkBlock)->ArgName("voices")->Arg(0)->Arg(8)->Arg(12)->Arg(16);
BENCHMARK(NetworkReceiverIdleBlock);
BENCHMARK(PlainSendtoPeer)->ArgName("voices")->Arg(0)->Arg(12)->Arg(16);
BENCHMARK(PlainSendAndReceivePeer)->ArgName("voices")->Arg(0)->Arg(12)->Arg(16);

int main(int argc, char** argv)
{
    return RunBenchmarksInTemporaryHome(argc, argv);
}
