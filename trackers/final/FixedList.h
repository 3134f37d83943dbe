#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

// A list with its room inline: the per-hop lists of the cello and violin note
// stage live in these so that a hop never touches the heap. push_back on a
// full list drops the value and says so; nothing else can fail.
template <typename T, int Capacity>
class FixedList
{
public:
    static constexpr int kCapacity = Capacity;

    int size() const { return count; }
    bool empty() const { return count == 0; }
    bool full() const { return count >= Capacity; }
    void clear() { count = 0; }

    // False (and nothing stored) when the list is full.
    bool push_back(const T& value)
    {
        if (count >= Capacity)
            return false;
        items[static_cast<size_t>(count++)] = value;
        return true;
    }
    // Removes entry i; the entries behind it move up, keeping their order.
    void erase(int i)
    {
        if (i < 0 || i >= count)
            return;
        std::copy(begin() + i + 1, end(), begin() + i);
        --count;
    }
    // Keeps the first n entries (n clipped to 0..size()).
    void truncate(int n) { count = std::clamp(n, 0, count); }

    T& operator[](int i) { return items[static_cast<size_t>(i)]; }
    const T& operator[](int i) const { return items[static_cast<size_t>(i)]; }
    T* begin() { return items.data(); }
    T* end() { return items.data() + count; }
    const T* begin() const { return items.data(); }
    const T* end() const { return items.data() + count; }

private:
    std::array<T, static_cast<size_t>(Capacity)> items{};
    int count = 0;
};
