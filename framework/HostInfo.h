#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// What a module may know about the program that hosts it.
enum HostKind : int32_t
{
    kHostOther = 0,
    kHostStandalone = 1,
    kHostVST2 = 2,
    kHostVST3 = 3,
    kHostAudioUnit = 4,
    kHostAudioUnitV3 = 5
};

// The host kind of JUCE's wrapper type (juce::AudioProcessor::WrapperType as
// its number): VST 2, VST3 3, Audio Unit 4, Audio Unit v3 5, AAX 0,
// standalone 1; any other value 0.
HostKind HostKindForWrapperType(int wrapperType);

struct HostInfo
{
    std::string productName;               // "Tonvik"
    std::string version;                   // "3.0.54"
    int32_t hostKind = kHostOther;         // a HostKind
    std::vector<std::string> startupTexts; // start-up entries of the server information, appended when read
    // How many start-up texts are there, stored after they are appended: other
    // threads (the render thread) read this, never the list the message thread
    // grows.
    std::atomic<size_t> startupTextCount{0};
};
