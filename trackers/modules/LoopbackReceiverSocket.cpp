#include "trackers/modules/LoopbackReceiverSocket.h"

#include <fcntl.h>

#include <thread>

LoopbackReceiverSocket::LoopbackReceiverSocket()
{
    // A child process (the plug-in scan starts one) must not inherit the
    // socket: it would hold the port after this receiver let it go.
    const int handle = socket.getRawSocketHandle();
    if (handle >= 0)
        fcntl(handle, F_SETFD, fcntl(handle, F_GETFD) | FD_CLOEXEC);
}

LoopbackReceiverSocket::~LoopbackReceiverSocket()
{
    Shutdown();
}

void LoopbackReceiverSocket::BeginChange()
{
    for (;;)
    {
        int expected = kFree;
        if (owner.compare_exchange_weak(expected, kChanging, std::memory_order_acquire))
            return;
        std::this_thread::yield();
    }
}

void LoopbackReceiverSocket::EndChange()
{
    owner.store(kFree, std::memory_order_release);
}

bool LoopbackReceiverSocket::Bind(int port)
{
    BeginChange();
    bool ok = bound.load();
    if (!ok)
    {
        // JUCE makes every datagram socket reusable; a receiver must own its port.
        socket.setEnablePortReuse(false);
        ok = socket.bindToPort(port, "127.0.0.1");
        if (ok)
        {
            boundPort.store(socket.getBoundPort());
            bound.store(true);
        }
    }
    EndChange();
    return ok;
}

void LoopbackReceiverSocket::Shutdown()
{
    BeginChange();
    socket.shutdown();
    bound.store(false);
    boundPort.store(-1);
    EndChange();
}

LoopbackReceiverSocket::ReadScope::ReadScope(LoopbackReceiverSocket& owner) : socket(owner)
{
    int expected = kFree;
    holds = socket.owner.compare_exchange_strong(expected, kReading, std::memory_order_acquire);
}

LoopbackReceiverSocket::ReadScope::~ReadScope()
{
    if (holds)
        socket.owner.store(kFree, std::memory_order_release);
}

int LoopbackReceiverSocket::ReadScope::Read(uint8_t* buffer, int capacity)
{
    if (!holds || !socket.bound.load(std::memory_order_relaxed))
        return -1;
    return socket.socket.read(buffer, capacity, false);
}
