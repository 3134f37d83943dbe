#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The log file each deliverable writes in the user data folder: the product
// name, " Log ", JUCE's description of the wrapper type and ".txt" (for
// example "Tonvik Log Standalone.txt"). The controller opens it at start-up;
// the standalone shell writes to it when it must stop before a controller
// exists. Any thread; nothing is created.
juce::File GetControllerLogFile(const juce::String& productName, juce::AudioProcessor::WrapperType wrapperType);
