#pragma once

namespace crvtest
{
/** Delivers the message thread's pending messages (timers, repaints, OpenGL hand-offs) for about
    the given time, for tests that run without an application loop. */
void pumpMessages (int milliseconds);
} // namespace crvtest
