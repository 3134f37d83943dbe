#pragma once

#include "engine/OndrelEngine.h"

#include <string>
#include <vector>

namespace enginetest
{
// Swallows the engine's start-up log lines (and keeps them).
class CollectingLogger : public juce::Logger
{
public:
    void logMessage(const juce::String& message) override { lines.add(message); }
    juce::StringArray lines;
};

// A player stand-in: records how the engine calls it through Processor2 and
// writes a marker into the output.
class RecordingPlayer : public OndrelActor
{
public:
    int Process(SignalBlock&, SignalBlock::StereoArea& out, int program, const ControllerList& controllers,
                juce::AudioPlayHead* head, int blockIndex, int rate, int64_t filePos, int64_t fileLen,
                int note) override
    {
        ++calls;
        lastBlockIndex = blockIndex;
        lastPlayHead = head;
        lastRate = rate;
        lastProgram = program;
        lastControllers = static_cast<int>(controllers.size());
        lastFilePosition = filePos;
        lastFileLength = fileLen;
        lastReferenceNote = note;
        // An absent head or one without an answer leaves lastPosition as it was, so it may date
        // from an earlier block.
        if (head != nullptr)
            if (auto position = head->getPosition())
                lastPosition = *position;
        // The markers sit at the first left and last right sample of a 128-sample block, so out
        // must hold at least that many.
        out.left[0] = marker;
        out.right[127] = marker;
        return 1;
    }
    void Prepare(int rate) override { preparedRate = rate; }
    void Release() override { ++releases; }

    float marker = 0.75f;
    int calls = 0;
    // The -100 start values differ from the -1 that Block passes by default, so a test can tell
    // "never called" from "called with -1".
    int lastBlockIndex = -100;
    juce::AudioPlayHead* lastPlayHead = nullptr;
    int lastRate = 0;
    int lastProgram = -100;
    int lastControllers = -1;
    int64_t lastFilePosition = -100, lastFileLength = -100;
    int lastReferenceNote = -100;
    juce::AudioPlayHead::PositionInfo lastPosition;
    int preparedRate = 0;
    int releases = 0;
};

// Records every notification in order.
class RecordingObserver : public OndrelEngineObserver
{
public:
    using OndrelEngineObserver::OndrelEngineObserver;
    void OnEngineStop() override { events.push_back("stop"); }
    void OnEngineStopped() override { events.push_back("stopped"); }
    void OnEngineStart() override { events.push_back("start"); }
    void OnEngineStarted() override { events.push_back("started"); }
    void OnMessage(int level, const juce::String& text) override
    {
        // Both lists grow together, so levels[i] belongs to messages[i].
        levels.push_back(level);
        messages.push_back(text.toStdString());
    }
    std::vector<std::string> events;
    std::vector<int> levels;
    std::vector<std::string> messages;
};

// A host whose transport reports what the test sets.
class FakeHostPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!answers)
            return {};
        return info;
    }
    bool answers = true;
    PositionInfo info;
};

// Engine, input block and output area for one run of blocks.
struct EngineRig
{
    // Declared before the engine, which takes it by its constructor, so it is built first and
    // destroyed last.
    CollectingLogger log;
    OndrelEngine engine{log};
    SignalBlock in{128};
    SignalBlock::StereoArea out{};

    int Block(juce::AudioPlayHead* host = nullptr, int64_t filePosition = -1, int64_t fileLength = -1,
              int referenceNote = -1)
    {
        // Set anew for each block, so a count changed by an earlier call does not carry over.
        out.count = 128;
        return engine.ProcessBlock(in, out, -1, {}, host, filePosition, fileLength, referenceNote);
    }
};
} // namespace enginetest
