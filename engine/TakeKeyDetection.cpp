#include "engine/TakeKeyDetection.h"

#include <algorithm>
#include <cmath>

namespace crv
{
namespace
{
constexpr int keyJobBlockSamples = 4096;
}

KeyResult analyseTakeKey (const Take& take, int mode, StopFlag stop)
{
    // A rate that is not a positive number would design unusable filters: nothing to detect.
    if (! std::isfinite (take.sampleRate) || take.sampleRate <= 0.0)
        return {};

    KeyDetector detector; // on this thread's stack; prepare() allocates its buffers
    detector.prepare (take.sampleRate);
    detector.mode = mode;

    const auto total = take.audio.size();
    for (size_t start = 0; start < total; start += keyJobBlockSamples)
    {
        if (stopRequested (stop))
            return {};
        const auto count = std::min (total - start, (size_t) keyJobBlockSamples);
        detector.processSamples (take.audio.data() + start, static_cast<int> (count));
    }
    return detector.getResult();
}

int detectTakeKey (const Take& take, StopFlag stop)
{
    return analyseTakeKey (take, KeyDetector::melody, stop).key;
}
} // namespace crv
