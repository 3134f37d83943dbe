#pragma once

#include <juce_events/juce_events.h>

#include <string>

class MotherModuleAPI;

// The maker's server information: at start it asks for
// "<base>/services/serverinfo.txt?r=<day of the month>" to be downloaded into
// the "Preferences" folder, and five seconds later reads whatever
// "serverinfo.txt" holds there. Every entry of that file typed with this
// product's name (and, when it names a version, one this program's version
// begins with) lists patch addresses in its "patches" block; each is
// downloaded into "Patches/<product>/Factory" unless already there. The
// values of such an entry's "startup" entries (a single value, a list, or a
// block of entries of one value each) are appended to the start-up texts of
// the host information, which tell the rack to slide its module page down
// once per run.
//
// The base address is the setting "serveraddress" (from "services.txt" of the
// "Preferences" folder); empty means the service is off and nothing happens.
// The controller makes and deletes it on the message thread; the timer
// callback runs there too. The start-up texts are appended all at once, then
// their count is published: the rack (render thread) reads only that count.
class ServerInformation : private juce::Timer
{
public:
    static constexpr int kReadDelayMilliseconds = 5000;

    explicit ServerInformation(MotherModuleAPI& api);
    ~ServerInformation() override;

    // The request address for a base address and day of the month.
    static std::string RequestAddress(const std::string& base, int dayOfMonth);
    // Reads "serverinfo.txt" and queues the listed downloads (the timer's work).
    void timerCallback() override;

private:
    MotherModuleAPI& api;
};
