// The host test program starts here: a temporary HOME (the plug-in creates its data folder under
// the Documents folder), JUCE initialised with this thread as the host's message thread.
#include "support/TemporaryHome.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    crvtest::TemporaryHome home;
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
