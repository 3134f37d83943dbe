/*
 * Installs a handler that passes each state-text error message, read as UTF-8, to JUCE's logger.
 */
#include "core/juce/StateTextLog.h"

#include "core/StateText.h"

#include <juce_core/juce_core.h>

namespace
{
void WriteToJuceLog(const char* message)
{
    juce::Logger::writeToLog(juce::String::fromUTF8(message));
}
} // namespace

void SendStateTextErrorsToJuceLog()
{
    SetStateTextErrorHandler(WriteToJuceLog);
}
