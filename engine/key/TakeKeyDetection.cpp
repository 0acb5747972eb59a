#include "engine/key/TakeKeyDetection.h"

#include <algorithm>

namespace crv
{
namespace
{
constexpr int keyJobBlockSamples = 4096;
}

KeyResult analyseTakeKey (const Take& take, int mode, StopFlag stop)
{
    KeyDetector detector; // on this thread's stack; prepare() allocates its buffers
    detector.prepare (take.sampleRate);
    // A rate the detector cannot work at leaves it unprepared: nothing to detect.
    if (! detector.isPrepared())
        return {};
    detector.mode = mode;

    const auto total = take.audio.size();
    for (size_t start = 0; start < total; start += keyJobBlockSamples)
    {
        if (stopRequested (stop))
            return {};
        const auto count = std::min (total - start, static_cast<size_t> (keyJobBlockSamples));
        detector.processSamples (take.audio.data() + start, static_cast<int> (count));
    }
    return detector.getResult();
}

int detectTakeKey (const Take& take, StopFlag stop)
{
    return analyseTakeKey (take, KeyDetector::melody, stop).key;
}
} // namespace crv
