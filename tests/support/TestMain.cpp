// Test programs start here: a temporary HOME (so that nothing touches the real home folder or its
// Documents), JUCE initialised, and an X error handler for runs under Xvfb.
#include "support/TemporaryHome.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#if JUCE_LINUX
 #include <X11/Xlib.h>
#endif

namespace
{
#if JUCE_LINUX
// JUCE installs its own handler only inside a JUCEApplication; without one Xlib exits on BadAtom.
int ignoreXErrors (Display*, XErrorEvent*) { return 0; }
#endif
} // namespace

int main (int argc, char** argv)
{
    crvtest::TemporaryHome home;
#if JUCE_LINUX
    XSetErrorHandler (ignoreXErrors);
#endif
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    const int result = RUN_ALL_TESTS();
    return result;
}
