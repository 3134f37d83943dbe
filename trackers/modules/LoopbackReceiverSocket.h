#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

// A UDP socket that receives on one port of 127.0.0.1 only. It binds without
// address reuse, so while one socket holds the port a second one fails to
// bind instead of quietly sharing (and stealing) its datagrams.
//
// The socket is not inherited by child processes, so the port is free as
// soon as Shutdown closes it.
//
// Threads: one reader, the audio thread, reads through a ReadScope and never
// waits: when another thread is binding or shutting the socket down at that
// moment the scope holds nothing and the block reads nothing. Bind and
// Shutdown may come from any other thread; they wait only for a read scope
// that is running (a few non-blocking reads) to end, so they never run
// while a read does.
class LoopbackReceiverSocket
{
public:
    LoopbackReceiverSocket();
    ~LoopbackReceiverSocket();
    LoopbackReceiverSocket(const LoopbackReceiverSocket&) = delete;
    LoopbackReceiverSocket& operator=(const LoopbackReceiverSocket&) = delete;

    // Binds 127.0.0.1:port. False when another socket holds the port or this
    // one was shut down; true when already bound.
    bool Bind(int port);
    // Closes the socket and frees its port at once; reads report -1 after it.
    void Shutdown();
    bool IsBound() const { return bound.load(); }
    // The bound port, or -1.
    int GetBoundPort() const { return boundPort.load(); }

    // The audio thread's hold on the socket for one block's reads.
    class ReadScope
    {
    public:
        explicit ReadScope(LoopbackReceiverSocket& owner);
        ~ReadScope();
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;

        // False while another thread binds or shuts down: read nothing.
        bool Holds() const { return holds; }
        // Takes the oldest pending datagram into buffer without blocking: its
        // length (a datagram longer than capacity comes cut to capacity, the
        // rest is lost), 0 when none is pending, -1 when the socket is not
        // bound or not held.
        int Read(uint8_t* buffer, int capacity);

    private:
        LoopbackReceiverSocket& socket;
        bool holds = false;
    };

private:
    enum Owner : int
    {
        kFree = 0,
        kReading = 1,
        kChanging = 2
    };
    // Waits until no read scope runs, then holds the socket for a change.
    void BeginChange();
    void EndChange();

    juce::DatagramSocket socket{false};
    std::atomic<int> owner{kFree};
    std::atomic<bool> bound{false};
    std::atomic<int> boundPort{-1};
};
