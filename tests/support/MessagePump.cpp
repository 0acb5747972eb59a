#include "support/MessagePump.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
namespace juce
{
// JUCE's own per-message step of its Linux event loop; the modal dispatch loop is compiled out.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce
#endif

namespace crvtest
{
void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
    {
#if JUCE_LINUX || JUCE_BSD
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
#else
        juce::Thread::sleep (2);
#endif
    }
}
} // namespace crvtest
