// The standalone program's application factory: JUCE's standalone entry point
// creates the application through it.
#include "engine/StandaloneShellApp.h"

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new StandaloneShellApp();
}
