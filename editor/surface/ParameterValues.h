#pragma once

#include "engine/processor/CorvanteProcessor.h"

namespace crvui
{
/** The current raw (plain) value of a host parameter truncated to an integer, 0 for an unknown id.
    Read where it is used: the host may change it at any time. */
inline int rawParameterInt (const CorvanteProcessor& processor, const char* id)
{
    if (const auto* value = processor.parameters.getRawParameterValue (id))
        return static_cast<int> (value->load());
    return 0;
}
} // namespace crvui
