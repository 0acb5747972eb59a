#pragma once

#include "engine/model/Take.h"

#include <memory>
#include <vector>

namespace crv
{
/** The rendered audio of one take, one sample per take sample. It keeps the take it was rendered
    from, so that a render is only ever played or exported together with its own take: a newer take
    published before its first render plays its own recording instead of the previous take's render. */
struct RenderedAudio
{
    std::vector<float> samples;
    std::shared_ptr<const Take> take;
};
} // namespace crv
