#pragma once

// Pieces of the convolution module tests: a program-wide test API that
// reports an engine rate, the module's own proxy API on top of it (as a host
// gives it), real audio files made by sox, and block helpers.
#include "core/ByteBuffer.h"
#include "core/OndrelFrame.h"
#include "core/SignalBlock.h"
#include "core/StateTextNode.h"
#include "framework/LoadData.h"
#include "framework/SecretModuleAPI.h"
#include "tests/framework/ModuleTestSupport.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace effecttest
{
class RateAPI : public moduletest::TestModuleAPI
{
public:
    explicit RateAPI(int sampleRate = 44100, int blockFrames = 128)
        : moduletest::TestModuleAPI(5), rate(sampleRate), frames(blockFrames)
    {
    }
    void GetSampleRate(int& r, int& f) override
    {
        r = rate;
        f = frames;
    }
    // What the player does before a block: the audio table follows the edit table.
    void Publish() { audio = edit; }

    int rate;
    int frames;
};

// The program-wide API and the module's own proxy, as a module host holds them.
struct Apis
{
    explicit Apis(int rate = 44100, int frames = 128) : parent(rate, frames), proxy(&parent, 5) {}
    RateAPI parent;
    SecretModuleAPI proxy;
};

// A folder of files made for one test, removed with it.
class TempFolder
{
public:
    TempFolder()
    {
        folder = juce::File::createTempFile("tonvik_effects");
        folder.createDirectory();
    }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File File(const juce::String& name) const { return folder.getChildFile(name); }
    juce::File folder;
};

// A WAV (or other format, by extension) of the given channels written by sox
// from raw 32-bit float frames (interleaved). bits: 16, 24 or 32 (float).
inline bool MakeAudioFile(const juce::File& target, const std::vector<std::vector<float>>& channels, int rate,
                          int bits = 32)
{
    const juce::File raw = target.withFileExtension("raw");
    const size_t n = channels.empty() ? 0 : channels[0].size();
    std::vector<float> interleaved(n * channels.size());
    for (size_t i = 0; i < n; ++i)
        for (size_t c = 0; c < channels.size(); ++c)
            interleaved[i * channels.size() + c] = channels[c][i];
    if (!raw.replaceWithData(interleaved.data(), interleaved.size() * sizeof(float)))
        return false;
    const std::string encoding =
        bits == 32 ? "-e floating-point -b 32" : "-e signed-integer -b " + std::to_string(bits);
    const std::string command = "sox -t raw -r " + std::to_string(rate) + " -e floating-point -b 32 -c " +
                                std::to_string(channels.size()) + " \"" + raw.getFullPathName().toStdString() + "\" " +
                                encoding + " \"" + target.getFullPathName().toStdString() + "\" 2>/dev/null";
    const bool ok = std::system(command.c_str()) == 0;
    raw.deleteFile();
    return ok && target.existsAsFile();
}

// A sine tone of the given length made by sox itself.
inline bool MakeToneFile(const juce::File& target, double seconds, int rate, int channels = 1)
{
    const std::string command = "sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 \"" +
                                target.getFullPathName().toStdString() + "\" synth " + std::to_string(seconds) +
                                " sine 220 2>/dev/null";
    return std::system(command.c_str()) == 0 && target.existsAsFile();
}

// Parses module state text as the host hands it over: one node whose
// children are the module's entries.
struct ParsedState
{
    explicit ParsedState(const std::string& entries) : root(StateTextParser::Parse("state : S\n{\n" + entries + "}\n"))
    {
        data.state = root.get();
    }
    std::unique_ptr<StateTextNode> root;
    LoadData data;
};

inline std::string SavedText(OndrelModule& module)
{
    ByteBuffer writer;
    module.SaveState(writer, nullptr);
    std::string text = writer.ToIndentedText();
    std::string trimmed;
    for (char c : text)
    {
        if (c == '\n')
            while (!trimmed.empty() && trimmed.back() == ' ')
                trimmed.pop_back();
        trimmed += c;
    }
    return trimmed;
}

// Runs blocks of 128 frames: in(k) feeds both channels; the output of both
// channels is appended.
template <typename Input>
void RunBlocks(OndrelModule& module, int blocks, Input in, std::vector<float>& left, std::vector<float>& right,
               int frames = 128)
{
    SignalBlock block(frames);
    block.Reserve();
    OndrelFrame frame;
    for (int b = 0; b < blocks; ++b)
    {
        auto* area = static_cast<SignalBlock::StereoArea*>(block.MakeCleared(SignalBlock::kStereo));
        for (int k = 0; k < frames; ++k)
            area->left[k] = area->right[k] = in(b * frames + k);
        module.ProcessAudioFrame(block, &frame);
        SignalBlock::StereoArea* out = block.AsStereo();
        left.insert(left.end(), out->left, out->left + frames);
        right.insert(right.end(), out->right, out->right + frames);
    }
}
} // namespace effecttest
