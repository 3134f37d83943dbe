#pragma once

// Sends the errors of the state-text writers (values that would corrupt a
// stored file) to JUCE's current logger, so they reach the program's log.
void SendStateTextErrorsToJuceLog();
