#include "io/DiscoverResourcesThread.h"

#include "core/KeepUntilExit.h"
#include "core/juce/UserDataDirectory.h"
#include "framework/ModuleAPI.h"

#include <mutex>

namespace
{
using Resources = DiscoveredResources::List;

// One stage after the first two: its setting, its list and its patterns.
struct Stage
{
    const char* setting;
    Resources list;
    const char* first;
    const char* second;
};

constexpr Stage kTimedStages[] = {
    {"cabinets", DiscoveredResources::kCabinets, "*.wav", nullptr},
    {"reverbs", DiscoveredResources::kReverbs, "*.wav", nullptr},
    {"backingtracks", DiscoveredResources::kBackingTracks, "*.mp3", "*.wav"},
    {"tunings", DiscoveredResources::kTunings, "*.scl", "*.kbm"},
};

// Files matching pattern below folder (names compared ignoring case), in
// the order of the walk; nothing for a folder that is missing or unreadable.
juce::Array<juce::File> Search(const juce::String& folder, const char* pattern)
{
    juce::Array<juce::File> found;
    if (!juce::File::isAbsolutePath(folder))
        return found;
    const juce::File root(folder);
    if (!root.isDirectory())
        return found;
    // The iterator's own wildcard follows the file system's case rule.
    for (const auto& entry :
         juce::RangedDirectoryIterator(root, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::noCycles))
        if (entry.getFile().getFileName().matchesWildcard(pattern, true))
            found.add(entry.getFile());
    return found;
}
} // namespace

// What the discovery needs, shared between the owner and the thread, so
// either may go first.
struct DiscoverResourcesThread::Job
{
    juce::String luaFolder;
    juce::String sampleBanks;
    juce::String timed[std::size(kTimedStages)];
    juce::int64 startTime = 0;
    std::function<juce::int64()> clock;
    std::atomic<bool> scanning{false};
    std::atomic<bool> started{false};

    // true while the budget allows another search.
    bool WithinBudget() const { return static_cast<double>(clock() - startTime) * 0.001 <= kBudgetSeconds; }

    void Run(const std::function<bool()>& shouldExit)
    {
        scanning.exchange(true);
        DiscoveredResources::Replace(DiscoveredResources::kLuaScripts, Search(luaFolder, "*.lua"));
        if (sampleBanks.isNotEmpty())
            DiscoveredResources::Replace(DiscoveredResources::kSampleBanks, Search(sampleBanks, "*.sfz"));
        for (size_t i = 0; i < std::size(kTimedStages); ++i)
        {
            const Stage& stage = kTimedStages[i];
            if (shouldExit() || !WithinBudget() || timed[i].isEmpty())
                continue;
            DiscoveredResources::Replace(stage.list, Search(timed[i], stage.first));
            if (stage.second != nullptr && !shouldExit() && WithinBudget())
                DiscoveredResources::Append(stage.list, Search(timed[i], stage.second));
        }
        scanning.exchange(false);
    }
};

class DiscoverResourcesThread::Worker : public juce::Thread
{
public:
    explicit Worker(std::shared_ptr<Job> shared) : juce::Thread(kThreadName), job(std::move(shared)) {}
    ~Worker() override { stopThread(-1); } // only reached once the thread has ended

private:
    void run() override
    {
        job->Run([this] { return threadShouldExit(); });
    }
    std::shared_ptr<Job> job;
};

namespace
{
std::mutex clockLock;
std::function<juce::int64()> clockOfNewDiscoveries;
} // namespace

void DiscoverResourcesThread::SetClockOfNewDiscoveries(std::function<juce::int64()> newClock)
{
    const std::lock_guard<std::mutex> hold(clockLock);
    clockOfNewDiscoveries = std::move(newClock);
}

DiscoverResourcesThread::DiscoverResourcesThread(ModuleAPI& moduleApi) : api(&moduleApi), job(std::make_shared<Job>())
{
    const std::lock_guard<std::mutex> hold(clockLock);
    clock = clockOfNewDiscoveries ? clockOfNewDiscoveries : [] { return juce::Time::currentTimeMillis(); };
}

DiscoverResourcesThread::~DiscoverResourcesThread()
{
    StopDiscovery(kStopTimeoutMs);
}

void DiscoverResourcesThread::StartDiscovery()
{
    if (job->started.exchange(true))
        return;
    job->luaFolder = juce::String::fromUTF8(GetUserDataDirectory("Lua").c_str());
    job->sampleBanks = juce::String::fromUTF8(api->GetSetting("samplebanks").c_str());
    for (size_t i = 0; i < std::size(kTimedStages); ++i)
        job->timed[i] = juce::String::fromUTF8(api->GetSetting(kTimedStages[i].setting).c_str());
    job->clock = clock;
    job->startTime = clock();
    worker = std::make_shared<Worker>(job);
    worker->startThread();
}

bool DiscoverResourcesThread::StopDiscovery(int milliseconds)
{
    if (worker == nullptr)
        return true;
    worker->signalThreadShouldExit();
    if (worker->waitForThreadToExit(milliseconds))
    {
        worker.reset();
        return true;
    }
    // Still searching: the thread keeps its state and this object may go;
    // nothing waits for it again.
    KeepUntilExit(worker);
    worker.reset();
    return false;
}

void DiscoverResourcesThread::RequestStop()
{
    if (worker != nullptr)
        worker->signalThreadShouldExit();
}

bool DiscoverResourcesThread::IsRunning() const
{
    return worker != nullptr && worker->isThreadRunning();
}

bool DiscoverResourcesThread::IsScanning() const
{
    return job->scanning.load();
}
