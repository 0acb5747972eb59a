#pragma once

#include "FakePlayHead.h"

#include <memory>

namespace crvhost
{
/** The transports a host may give: no play head at all, or a play head that is stopped or playing. */
enum class Transport
{
    none,
    stopped,
    playing
};

inline const char* describe (Transport transport) noexcept
{
    switch (transport)
    {
        case Transport::none: return "no play head";
        case Transport::stopped: return "stopped play head";
        case Transport::playing: return "playing play head";
    }
    return "";
}

/** The play head for a transport case, or null for Transport::none. */
inline std::unique_ptr<FakePlayHead> makePlayHead (Transport transport, double sampleRateHz)
{
    if (transport == Transport::none)
        return nullptr;
    return std::make_unique<FakePlayHead> (transport == Transport::playing, sampleRateHz);
}

constexpr double hostSampleRatesHz[] = { 44100.0, 48000.0, 96000.0 };
constexpr int hostBlockSizes[] = { 1, 127, 250, 512, 4096 };
constexpr Transport hostTransports[] = { Transport::none, Transport::stopped, Transport::playing };
} // namespace crvhost
