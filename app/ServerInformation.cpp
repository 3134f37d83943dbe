/*
 * Fetches a small server file and acts on the entries meant for this product. The constructor
 * requests the download and starts a timer; the callback reads the file from disk, queues further
 * downloads and collects start-up texts, which are published together at the end. Request and read
 * are linked only by the file and the delay, so a copy left from an earlier run is used if the new
 * one has not arrived.
 */
#include "app/ServerInformation.h"

#include "core/StateTextNode.h"
#include "framework/FileTree.h"
#include "framework/MotherModuleAPI.h"
#include "framework/UserDataFiles.h"

#include <memory>
#include <vector>

namespace
{
// The texts of an entry's values, unquoted: a single value, the elements of a
// list, or the one value of each entry of a block. Empty texts are left out.
void AddValueTexts(const StateTextNode& entry, std::vector<std::string>& out)
{
    // Recursion lets lists and blocks share one routine: a list holding "x", "" and "y" adds x and
    // y. A block child counts only with exactly one value, so one with two values adds nothing.
    for (int32_t i = 0; i < entry.childCount; ++i)
    {
        const StateTextNode& value = *entry.Child(i);
        if (value.kind == 'i' || value.kind == '#')
        {
            std::string text = value.GetText(true);
            if (!text.empty())
                out.push_back(std::move(text));
        }
        else if (value.kind == 'a' || ((value.kind == 's' || value.kind == '?') && value.childCount == 1))
        {
            AddValueTexts(value, out);
        }
    }
}
} // namespace

std::string ServerInformation::RequestAddress(const std::string& base, int dayOfMonth)
{
    std::string address = base;
    // Keeps the joined address free of double slashes: a base ending in "//" on day 7 still ends
    // in "/services/serverinfo.txt?r=7".
    while (!address.empty() && address.back() == '/')
        address.pop_back();
    return address + "/services/serverinfo.txt?r=" + std::to_string(dayOfMonth);
}

ServerInformation::ServerInformation(MotherModuleAPI& moduleApi) : api(moduleApi)
{
    const std::string base = api.GetSetting("serveraddress");
    if (base.empty())
        return;
    api.DownloadFile(RequestAddress(base, juce::Time::getCurrentTime().getDayOfMonth()), "Preferences", 1);
    startTimer(kReadDelayMilliseconds);
}

ServerInformation::~ServerInformation()
{
    stopTimer();
}

void ServerInformation::timerCallback()
{
    // A JUCE timer repeats until stopped; stopping it first makes this a single read, even on the
    // early returns below.
    stopTimer();
    const std::unique_ptr<FileTree> preferences = OpenFileTree("Preferences", false, false);
    if (preferences == nullptr || !preferences->IsValid())
        return;
    ByteBuffer bytes;
    // ReadFile answers with an error text, so a non-empty result means there are no bytes to
    // parse.
    if (preferences->ReadFile("serverinfo.txt", bytes).isNotEmpty())
        return;
    api.LogText("Reading serverinfo.txt", true);

    StateTextParser parser(reinterpret_cast<const char*>(bytes.data), bytes.size);
    const std::unique_ptr<StateTextNode> root = parser.ParseNode();
    if (root == nullptr)
        return;
    const HostInfo& host = api.GetHostInfo();
    const std::string factory = "Patches/" + host.productName + "/Factory";
    std::vector<std::string> startup;
    for (int32_t i = 0; i < root->childCount; ++i)
    {
        const StateTextNode& product = *root->Child(i);
        if (product.value != host.productName)
            continue;
        const std::string version = product.GetValue("version", true);
        // This is a plain prefix test on the text: "3.1" accepts 3.1.4 and also 3.10, but not 3.0.
        // An entry without a version applies to every version.
        if (!version.empty() && host.version.compare(0, version.size(), version) != 0)
            continue;
        for (int32_t j = 0; j < product.childCount; ++j)
        {
            const StateTextNode& child = *product.Child(j);
            if (child.name == "startup")
                AddValueTexts(child, startup);
            if (child.name != "patches")
                continue;
            for (int32_t k = 0; k < child.childCount; ++k)
            {
                const StateTextNode& entry = *child.Child(k);
                const std::string url = entry.childCount == 1 ? entry.Child(0)->GetText(true) : std::string();
                api.DownloadFile(url, factory, 0);
            }
        }
    }
    if (!startup.empty())
    {
        HostInfo& info = api.EditHostInfo();
        // The texts go in before the count is stored with release order, so a thread that loads
        // the count with acquire order and sees the new value also sees the finished list.
        info.startupTexts.insert(info.startupTexts.end(), startup.begin(), startup.end());
        info.startupTextCount.store(info.startupTexts.size(), std::memory_order_release);
    }
}
