// GoogleTest entry for test programs that use JUCE: JUCE's message manager and
// GUI singletons exist for the whole run, as they do in the program.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
