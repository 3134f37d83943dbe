#include "app/CommandFifo.h"

#include <cstdint>

CommandFifo::CommandFifo()
{
    for (size_t i = 0; i < places.size(); ++i)
        places[i].sequence.store(i, std::memory_order_relaxed);
}

CommandFifo::~CommandFifo()
{
    while (auto* command = TryPop())
        delete command;
}

// A place is free for the push at position p when its sequence is p, and
// holds the command of position p when its sequence is p + 1. Taking the
// command at p hands the place to position p + capacity.
bool CommandFifo::TryPush(TonvikInterface::Command* command)
{
    size_t position = writePosition.load(std::memory_order_relaxed);
    for (;;)
    {
        Place& place = places[position % kCapacity];
        const size_t sequence = place.sequence.load(std::memory_order_acquire);
        const auto difference = static_cast<intptr_t>(sequence) - static_cast<intptr_t>(position);
        if (difference == 0)
        {
            if (writePosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
            {
                place.command = command;
                place.sequence.store(position + 1, std::memory_order_release);
                return true;
            }
        }
        else if (difference < 0)
        {
            return false; // full (or the oldest is being taken right now)
        }
        else
        {
            position = writePosition.load(std::memory_order_relaxed);
        }
    }
}

TonvikInterface::Command* CommandFifo::TryPop()
{
    size_t position = readPosition.load(std::memory_order_relaxed);
    for (;;)
    {
        Place& place = places[position % kCapacity];
        const size_t sequence = place.sequence.load(std::memory_order_acquire);
        const auto difference = static_cast<intptr_t>(sequence) - static_cast<intptr_t>(position + 1);
        if (difference == 0)
        {
            if (readPosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
            {
                TonvikInterface::Command* command = place.command;
                place.command = nullptr;
                place.sequence.store(position + kCapacity, std::memory_order_release);
                return command;
            }
        }
        else if (difference < 0)
        {
            return nullptr; // empty (or the newest is being written right now)
        }
        else
        {
            position = readPosition.load(std::memory_order_relaxed);
        }
    }
}

int CommandFifo::GetNumReady() const
{
    const size_t read = readPosition.load(std::memory_order_acquire);
    const size_t write = writePosition.load(std::memory_order_acquire);
    return write > read ? static_cast<int>(write - read) : 0;
}

bool PushCommand(CommandFifo& queue, std::unique_ptr<TonvikInterface::Command> command)
{
    if (command == nullptr)
        return false;
    // With one pusher the second attempt always succeeds; concurrent pushers
    // may take the freed place first, so a few more rounds are allowed before
    // giving up. No round waits.
    constexpr int kAttempts = 8;
    for (int attempt = 0; attempt < kAttempts; ++attempt)
    {
        if (queue.TryPush(command.get()))
        {
            command.release(); // the queue owns it now
            return true;
        }
        std::unique_ptr<TonvikInterface::Command> oldest(queue.TryPop());
    }
    return false;
}
