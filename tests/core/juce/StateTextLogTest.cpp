/*
 * Checks that a refused state text write leaves its buffer empty and sends a message naming the
 * key to the current JUCE logger.
 */
#include "core/StateText.h"
#include "core/juce/StateTextLog.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
class CollectingLogger : public juce::Logger
{
public:
    void logMessage(const juce::String& message) override { lines.add(message); }
    juce::StringArray lines;
};
} // namespace

TEST(StateTextLog, RefusedValuesReachTheJuceLog)
{
    CollectingLogger logger;
    juce::Logger::setCurrentLogger(&logger);
    SendStateTextErrorsToJuceLog();

    ByteBuffer b;
    EXPECT_FALSE(b.WriteKeyText("patch name : ", "\"My \"Best\" Sound\"", true));
    EXPECT_EQ(b.size, 0);
    // The logger lives on this stack and JUCE keeps only a pointer, so it is unset before the test
    // can return.
    juce::Logger::setCurrentLogger(nullptr);
    SetStateTextErrorHandler(nullptr);

    ASSERT_EQ(logger.lines.size(), 1);
    EXPECT_TRUE(logger.lines[0].contains("patch name"));
}
