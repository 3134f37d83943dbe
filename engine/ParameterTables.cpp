/*
 * Keeps three equally shaped record tables in step, so that edits made on the message thread reach
 * the audio thread without it ever waiting. An edit goes in through SetRecord, which refuses
 * disallowed or repeating links. Publish then copies the edit table host by host into the
 * published table, and Take copies the changed hosts on into the audio table. Links are raw
 * pointers, so both copies turn each one into the same position in their own table. Publish and
 * Take share one lock and the changed-host bits; the edit table itself is outside that lock.
 */
#include "engine/ParameterTables.h"

#include <cstring>

namespace
{
constexpr size_t kBlockBytes = sizeof(ParameterRecord) * ParameterTables::kParameters;

// The link fields of a record in field order: the four modulation sources,
// then the cable link.
Modulator** ChildField(ParameterRecord& r, int i)
{
    // Callers pass 0 to 3; whatever is not 0, 1 or 2 lands on child4.
    switch (i)
    {
        case 0: return &r.child1;
        case 1: return &r.child2;
        case 2: return &r.child3;
        default: return &r.child4;
    }
}

const Modulator* Child(const ParameterRecord& r, int i)
{
    switch (i)
    {
        case 0: return r.child1;
        case 1: return r.child2;
        case 2: return r.child3;
        default: return r.child4;
    }
}

// Counts link whatever the record's kind, so it may select a record whose walk then ends at once,
// but never skips one that has links to follow.
bool HasAnyLink(const ParameterRecord& r)
{
    return r.link != nullptr || r.child1 != nullptr || r.child2 != nullptr || r.child3 != nullptr ||
           r.child4 != nullptr;
}

// One bit per host over two words: host 70 is word 1 (70 >> 6), bit 6 (70 & 63).
void SetBit(uint64_t bits[2], int host)
{
    bits[host >> 6] |= uint64_t(1) << (host & 63);
}
} // namespace

ParameterTables::ParameterTables()
    : edit(new ParameterRecord[kRecords]), published(new ParameterRecord[kRecords]),
      audio(new ParameterRecord[kRecords]), scratch(new ParameterRecord[kParameters])
{
    // Whole-byte copies of one default record, so that the three tables start
    // byte-identical (padding included) and the first publish finds nothing
    // changed.
    const ParameterRecord d = DefaultRecord();
    for (int i = 0; i < kRecords; ++i)
    {
        std::memcpy(static_cast<void*>(&edit[i]), &d, sizeof d);
        std::memcpy(static_cast<void*>(&published[i]), &d, sizeof d);
        std::memcpy(static_cast<void*>(&audio[i]), &d, sizeof d);
    }
}

ParameterTables::~ParameterTables() = default;

ParameterRecord ParameterTables::DefaultRecord()
{
    ParameterRecord r;
    // Clears what is not assigned below, the five link pointers included.
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.kind = 0;
    r.x1 = 1.0f;
    r.t1 = 0.25f;
    r.x2 = 0.5f;
    r.t2 = 0.5f;
    r.x3 = 1.0f;
    r.t3 = 1.0f;
    r.x4 = 0.15f;
    return r;
}

// Compares addresses as integers because p may belong to another table or none. The index packs
// host and parameter: host 2, parameter 5 gives 205, which callers split again with / 100 and %
// 100.
int ParameterTables::IndexIn(const ParameterRecord* table, const ParameterRecord* p)
{
    const auto base = reinterpret_cast<uintptr_t>(table);
    const auto at = reinterpret_cast<uintptr_t>(p);
    if (p == nullptr || at < base || at >= base + sizeof(ParameterRecord) * kRecords)
        return -1;
    const uintptr_t offset = at - base;
    // An address inside a record, not at its start, is no valid link target.
    if (offset % sizeof(ParameterRecord) != 0)
        return -1;
    return static_cast<int>(offset / sizeof(ParameterRecord));
}

bool ParameterTables::LinksAllowed(int host, int parameter, const ParameterRecord& record) const
{
    // A link left in a record of another kind is ignored here, as the walk ignores it and Publish
    // clears it.
    const bool cable = record.kind == kCableKind && record.link != nullptr;
    const bool children =
        record.child1 != nullptr || record.child2 != nullptr || record.child3 != nullptr || record.child4 != nullptr;
    if (!cable && !children)
        return true;
    if (!MayLink(host, parameter))
        return false;
    auto targetAllowed = [this](const ParameterRecord* target) {
        const int index = IndexIn(edit.get(), target);
        return index >= 0 && MayLink(index / kParameters, index % kParameters);
    };
    if (cable && !targetAllowed(record.link))
        return false;
    for (int i = 0; i < 4; ++i)
        if (const Modulator* child = Child(record, i); child != nullptr && !targetAllowed(child))
            return false;
    return true;
}

// Refuses more than true loops: a record whose child1 and child2 both name the same target fails
// too, because that target is reached twice.
bool ParameterTables::CheckLinkChain(const ParameterRecord* start, std::vector<const ParameterRecord*>& visited) const
{
    // Depth-first, each record before the records it links to, sources in
    // field order and the cable last; one visited list for the whole walk.
    const ParameterRecord* stack[kRecords + 5];
    int top = 0;
    stack[top++] = start;
    while (top > 0)
    {
        const ParameterRecord* r = stack[--top];
        if (IndexIn(edit.get(), r) < 0)
            return false; // a link that leaves the table cannot be followed safely
        for (const ParameterRecord* seen : visited)
            if (seen == r)
                return false;
        visited.push_back(r);
        // The stack pops in reverse, so the cable is pushed first and child1 last to visit child1
        // first.
        if (r->kind == kCableKind && r->link != nullptr)
            stack[top++] = r->link;
        for (int i = 3; i >= 0; --i)
            if (const Modulator* child = Child(*r, i); child != nullptr)
                stack[top++] = child;
        // At most five links are pushed per record, so with 10,000 entries before a pop the stack
        // peaks at 10,004 and fits its array.
        if (top > kRecords)
            return false; // more pending links than records: some record repeats
    }
    return true;
}

bool ParameterTables::CheckAllLinks() const
{
    std::vector<const ParameterRecord*> visited;
    visited.reserve(64);
    for (int i = 0; i < kRecords; ++i)
    {
        const ParameterRecord& r = edit[static_cast<size_t>(i)];
        if (!HasAnyLink(r))
            continue; // a record without links is a walk of one record
        // Each start needs an empty list: two separate starts may share a target, which is not a
        // repeat within one walk.
        visited.clear();
        if (!CheckLinkChain(&r, visited))
            return false;
    }
    return true;
}

bool ParameterTables::SetRecord(int host, int parameter, const ParameterRecord& record)
{
    if (host < 0 || host >= kHosts || parameter < 0 || parameter >= kParameters)
        return false;
    if (!LinksAllowed(host, parameter, record))
        return false;
    // The record is stored before the check because the walk reads the edit table; the kept copy
    // undoes it on failure. The check covers the whole table, so a repeat elsewhere refuses this
    // write too.
    ParameterRecord& slot = Edit(host, parameter);
    const ParameterRecord kept = slot;
    slot = record;
    if (!CheckAllLinks())
    {
        slot = kept;
        return false;
    }
    return true;
}

void ParameterTables::ResetHost(int host)
{
    if (host < 0 || host >= kHosts)
        return;
    const ParameterRecord d = DefaultRecord();
    for (int p = 0; p < kParameters; ++p)
        std::memcpy(static_cast<void*>(&Edit(host, p)), &d, sizeof d);

    for (int h = 0; h < kHosts; ++h)
        for (int p = 0; p < kParameters; ++p)
        {
            const ParameterRecord& r = Edit(h, p);
            if (r.kind != kCableKind || r.link == nullptr)
                continue;
            const int index = IndexIn(edit.get(), r.link);
            // A link to index 712 belongs to host 7. The whole cable record goes back to default,
            // not just its link.
            if (index >= 0 && index / kParameters == host)
                SetRecord(h, p, d);
        }
}

// Holds the lock for the whole scan, so a Take in that time returns false and the audio thread
// keeps its previous table.
void ParameterTables::Publish()
{
    const juce::ScopedLock held(lock);
    const ParameterRecord* source = edit.get();
    ParameterRecord* target = published.get();
    for (int h = 0; h < kHosts; ++h)
    {
        // Links are repointed in scratch before comparing; raw edit links hold other addresses and
        // would make an unchanged block look changed.
        ParameterRecord* block = scratch.get();
        std::memcpy(static_cast<void*>(block), source + h * kParameters, kBlockBytes);
        for (int p = 0; p < kParameters; ++p)
        {
            ParameterRecord& r = block[p];
            if (!MayLink(h, p))
            {
                // Records here must not carry links: a copy never takes one along.
                r.link = nullptr;
                r.child1 = r.child2 = r.child3 = r.child4 = nullptr;
                continue;
            }
            auto repoint = [&](Modulator*& field) {
                if (field == nullptr)
                    return;
                const int index = IndexIn(source, field);
                // Edit index 1203 (host 12, parameter 3) becomes published index 1203; a target
                // outside the linkable range becomes null.
                field = (index >= 0 && MayLink(index / kParameters, index % kParameters)) ? target + index : nullptr;
            };
            if (r.kind == kCableKind)
                repoint(r.link);
            else
                r.link = nullptr; // only cables follow their link
            for (int i = 0; i < 4; ++i)
                repoint(*ChildField(r, i));
        }
        ParameterRecord* current = target + h * kParameters;
        if (std::memcmp(current, block, kBlockBytes) != 0)
        {
            std::memcpy(static_cast<void*>(current), block, kBlockBytes);
            // Bits add up over several publishes until a Take succeeds, so a missed take loses no
            // host.
            SetBit(changedHosts, h);
        }
    }
}

bool ParameterTables::Take(int32_t blockCounter)
{
    const juce::ScopedTryLock held(lock);
    if (!held.isLocked())
        return false;

    const ParameterRecord* source = published.get();
    ParameterRecord* target = audio.get();
    for (int word = 0; word < 2; ++word)
    {
        uint64_t bits = changedHosts[word];
        while (bits != 0)
        {
            // Picks the lowest set bit, and the next line clears it: in word 1, bits 3 and 5 give
            // hosts 67 and 69.
            const int h = word * 64 + __builtin_ctzll(bits);
            bits &= bits - 1;
            ParameterRecord* block = target + h * kParameters;
            std::memcpy(static_cast<void*>(block), source + h * kParameters, kBlockBytes);
            // Publish nulls all links from host 36 up, so the plain copy is already complete.
            if (h >= kLinkedHosts)
                continue;
            // Published links all point into the published table (Publish made
            // sure of it): the same position in the audio table.
            for (int p = 0; p < kLinkedParameters; ++p)
            {
                ParameterRecord& r = block[p];
                if (r.link != nullptr)
                    r.link = target + (r.link - source);
                for (int i = 0; i < 4; ++i)
                {
                    Modulator** field = ChildField(r, i);
                    if (*field != nullptr)
                        *field = target + (*field - source);
                }
            }
        }
        // Cleared only once the word's hosts are copied, still under the lock, so no publish can
        // set a bit in between.
        changedHosts[word] = 0;
    }
    // Stored even when no host had changed, so the value marks a successful take, not new data.
    tableTakeBlock.exchange(blockCounter);
    return true;
}
