#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>

// A note hypothesis of the cello and violin note stage: an ordered list of
// fractional MIDI notes (the stage builds hypotheses of 0, 1 or 2 notes; room
// for 6, the most ExplainedEnergy accepts).
struct Hypothesis
{
    static constexpr int kMaxNotes = 6;

    std::array<float, kMaxNotes> notes{};
    int count = 0;

    Hypothesis() = default;
    Hypothesis(std::initializer_list<float> list)
    {
        for (float n : list)
            Add(n);
    }
    // False (nothing added) when full.
    bool Add(float note)
    {
        if (count >= kMaxNotes)
            return false;
        notes[static_cast<size_t>(count++)] = note;
        return true;
    }
    bool Empty() const { return count == 0; }
    // The map key: the notes summed in single precision, in stored order.
    float Sum() const
    {
        float sum = 0.0f;
        for (int i = 0; i < count; ++i)
            sum += notes[static_cast<size_t>(i)];
        return sum;
    }
    const float* begin() const { return notes.data(); }
    const float* end() const { return notes.data() + count; }
};

// A map keyed by hypotheses in ascending order of their note sums, where two
// hypotheses of equal sum are one key: writing under a present sum replaces
// the value and keeps the key that was written first. Inline room for
// Capacity entries; a write that finds the map full is dropped.
template <typename Value, int Capacity>
class SumKeyedMap
{
public:
    static constexpr int kCapacity = Capacity;

    struct Entry
    {
        Hypothesis key;
        float sum = 0.0f;
        Value value{};
    };

    int size() const { return count; }
    bool empty() const { return count == 0; }
    void clear() { count = 0; }

    // False when the map was full and the key new.
    bool Set(const Hypothesis& key, const Value& value)
    {
        const float sum = key.Sum();
        int at = 0;
        while (at < count && entries[static_cast<size_t>(at)].sum < sum)
            ++at;
        if (at < count && entries[static_cast<size_t>(at)].sum == sum)
        {
            entries[static_cast<size_t>(at)].value = value;
            return true;
        }
        if (count >= Capacity)
            return false;
        std::copy_backward(entries.begin() + at, entries.begin() + count, entries.begin() + count + 1);
        entries[static_cast<size_t>(at)] = Entry{key, sum, value};
        ++count;
        return true;
    }
    // The entry whose key has the sum of key, or null.
    const Entry* Find(const Hypothesis& key) const
    {
        const float sum = key.Sum();
        for (const Entry& e : *this)
            if (e.sum == sum)
                return &e;
        return nullptr;
    }
    // Removes entry i; the entries behind it move up.
    void Erase(int i)
    {
        if (i < 0 || i >= count)
            return;
        std::copy(entries.begin() + i + 1, entries.begin() + count, entries.begin() + i);
        --count;
    }

    Entry& operator[](int i) { return entries[static_cast<size_t>(i)]; }
    const Entry& operator[](int i) const { return entries[static_cast<size_t>(i)]; }
    const Entry* begin() const { return entries.data(); }
    const Entry* end() const { return entries.data() + count; }

private:
    std::array<Entry, static_cast<size_t>(Capacity)> entries{};
    int count = 0;
};

// The candidates of one hop, each with its explained energy. A hop enters at
// most 13 (silence, two from the path, three re-scored, two strong notes and
// six pairs).
using HypothesisMap = SumKeyedMap<float, 16>;

// Where a hypothesis's best path came from. Path scores are kept relative to
// the best path of the hop that wrote the map (that one holds 0, the others
// less), so they stay small however long a note lasts; `live` says the path
// has collected something, that is its full score is above 0.
struct PathEntry
{
    Hypothesis predecessor;
    float score = 0.0f;
    bool live = false;
};
using PathMap = SumKeyedMap<PathEntry, 16>;
