#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// One JUCE runtime for the whole run: message manager, fonts and image formats.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
