/*
 * Keeps one mutex-guarded table from buffer address to value count and lends a buffer out only
 * while the table lists it. HeatMapBuffer enters its storage when built and removes it when
 * destroyed. Read runs its callback under the same lock, so an Unregister on another thread waits
 * until the reader is done.
 */
#include "core/HeatMapRegistry.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace HeatMapRegistry
{

namespace
{
struct Table
{
    std::mutex lock;
    std::map<uint64_t, int64_t> counts;
};

Table& TheTable()
{
    static Table table;
    return table;
}

uint64_t AddressOf(const float* values)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(values));
}
} // namespace

void Register(const float* values, int64_t count)
{
    if (values == nullptr || count < 1)
        return;
    Table& table = TheTable();
    const std::lock_guard<std::mutex> hold(table.lock);
    table.counts[AddressOf(values)] = count;
}

void Unregister(const float* values)
{
    Table& table = TheTable();
    const std::lock_guard<std::mutex> hold(table.lock);
    table.counts.erase(AddressOf(values));
}

bool Read(uint64_t address, int64_t count, const std::function<void(const float*)>& read)
{
    Table& table = TheTable();
    // The mutex is not recursive: the callback must not call back into this registry.
    const std::lock_guard<std::mutex> hold(table.lock);
    const auto found = table.counts.find(address);
    if (found == table.counts.end() || count < 0 || count > found->second)
        return false;
    // Only an address the writer registered reaches this cast.
    read(reinterpret_cast<const float*>(static_cast<uintptr_t>(address)));
    return true;
}

} // namespace HeatMapRegistry

// Sizes below 1 become 1, so the count always passes Register's check.
HeatMapBuffer::HeatMapBuffer(int32_t c, int32_t r)
    : columns(std::max(c, 1)), rows(std::max(r, 1)),
      values(static_cast<size_t>(columns) * static_cast<size_t>(rows), 0.0f)
{
    HeatMapRegistry::Register(values.data(), static_cast<int64_t>(values.size()));
}

HeatMapBuffer::~HeatMapBuffer()
{
    // Runs before the vector member frees its memory.
    HeatMapRegistry::Unregister(values.data());
}
