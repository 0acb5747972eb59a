#pragma once

namespace crv
{
/** What the editor shows about capturing (the processor's atomic captureState). */
namespace CaptureState
{
    enum Code : int
    {
        empty = 0,
        armed = 1,
        capturing = 2,
        analysing = 3,
        ready = 4
    };
}

/** Progress of key detection (the processor's atomic keyDetectStatus); drives the editor's display only. */
namespace KeyDetectStatus
{
    enum Code : int
    {
        idle = 0,
        listening = 1,
        found = 2,
        notFound = 3
    };
}
} // namespace crv
