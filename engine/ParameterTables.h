#pragma once

#include "core/Modulator.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// The parameter records of one rack, in three tables of the same shape: the
// edit table that modules and the controller write on the message thread, the
// published table (a snapshot taken under the table lock) and the audio table
// that the audio thread copies from the published one at the start of a block,
// but only when the lock is free. Records link to each other by pointer
// (cables and modulation sources), so every copy points its links into its own
// table.
//
// Links live only in hosts 0..35, parameters 0..23: a record outside that
// range, or a link to a record outside it or outside the edit table, is
// refused by SetRecord. Publishing clears any link that does not keep to this
// (a module writing its block directly can bypass SetRecord), so the audio
// table never holds a pointer into another table.
//
// A take copies only the hosts whose published block changed since the last
// take: the audio table ends exactly as a whole-table copy would leave it.
class ParameterTables
{
public:
    static constexpr int kHosts = 100;
    static constexpr int kParameters = 100;
    static constexpr int kRecords = kHosts * kParameters;
    static constexpr int kLinkedHosts = 36;      // hosts whose records may carry links
    static constexpr int kLinkedParameters = 24; // parameters a module uses

    ParameterTables();
    ~ParameterTables();

    // A record as every table starts: kind 0, levels 1.0, 0.25, 0.5, 0.5, 1.0,
    // 1.0, 0.15, no links.
    static ParameterRecord DefaultRecord();

    // Message thread ----------------------------------------------------------
    // The 100 records of a host in the edit table (the module's own block).
    ParameterRecord* EditBlock(int host) { return edit.get() + host * kParameters; }
    ParameterRecord& Edit(int host, int parameter) { return edit[static_cast<size_t>(host * kParameters + parameter)]; }

    // Writes the record into the edit table unless it carries a link that is
    // not allowed or it closes a loop (any start record reaching one record
    // twice); then the edit table is left as it was and the result is false.
    bool SetRecord(int host, int parameter, const ParameterRecord& record);
    // The loop check over every record of the edit table (10,000 walks).
    bool CheckAllLinks() const;
    // One walk from start with the given visited list (appended to): false on
    // a record reached twice or a link that leaves the edit table.
    bool CheckLinkChain(const ParameterRecord* start, std::vector<const ParameterRecord*>& visited) const;
    // The host's block becomes default records, and every cable in the edit
    // table that points into that block is replaced by a default record.
    void ResetHost(int host);

    // Under the table lock: the published table becomes the edit table with
    // its links pointed into the published table.
    void Publish();

    // Audio thread ------------------------------------------------------------
    // Tries the table lock; when it is free, brings the audio table up to the
    // published one, records blockCounter as the table-take block and returns
    // true. Never waits, never allocates.
    bool Take(int32_t blockCounter);

    // The 100 records of a host in the audio table (what the audio thread reads).
    const ParameterRecord* AudioBlock(int host) const { return audio.get() + host * kParameters; }
    const ParameterRecord& Audio(int host, int parameter) const
    {
        return audio[static_cast<size_t>(host * kParameters + parameter)];
    }
    // The published table; read it only while holding the lock.
    const ParameterRecord& Published(int host, int parameter) const
    {
        return published[static_cast<size_t>(host * kParameters + parameter)];
    }

    // Block counter value at the last successful take (watched by the message
    // thread's publish and wait).
    int32_t GetTableTakeBlock() const { return tableTakeBlock.load(); }
    juce::CriticalSection& GetLock() { return lock; }

    // Whether (host, parameter) of the edit table is where links may live.
    static bool MayLink(int host, int parameter)
    {
        return host >= 0 && host < kLinkedHosts && parameter >= 0 && parameter < kLinkedParameters;
    }

private:
    // Index of p in table, or -1 when p is not exactly one of its records.
    static int IndexIn(const ParameterRecord* table, const ParameterRecord* p);
    bool LinksAllowed(int host, int parameter, const ParameterRecord& record) const;

    std::unique_ptr<ParameterRecord[]> edit;
    std::unique_ptr<ParameterRecord[]> published;
    std::unique_ptr<ParameterRecord[]> audio;
    std::unique_ptr<ParameterRecord[]> scratch; // one host block, message thread

    // Hosts whose published block changed since the audio thread last took
    // the table; guarded by the lock.
    uint64_t changedHosts[2] = {0, 0};

    juce::CriticalSection lock;
    std::atomic<int32_t> tableTakeBlock{0};

    JUCE_DECLARE_NON_COPYABLE(ParameterTables)
};
