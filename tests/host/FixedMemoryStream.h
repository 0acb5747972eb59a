#pragma once

#include <pluginterfaces/base/ibstream.h>

#include <array>
#include <cstring>

namespace crvhost
{
// VST3 interfaces have no virtual destructor: objects behind them are released through release(),
// never deleted through the interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

/** A VST3 stream that a host hands to a plug-in, writing into fixed storage: it never allocates,
    so whatever is allocated during a call that writes into it is the plug-in's doing. */
class FixedMemoryStream final : public Steinberg::IBStream
{
public:
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** object) override
    {
        *object = nullptr;
        return Steinberg::kNoInterface;
    }
    // Lives on the caller's stack: reference counting has nothing to release.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API read (void* destination, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        const auto available = static_cast<Steinberg::int32> (size - position);
        const auto n = numBytes < available ? numBytes : available;
        std::memcpy (destination, storage.data() + position, static_cast<std::size_t> (n));
        position += static_cast<std::size_t> (n);
        if (numBytesRead != nullptr)
            *numBytesRead = n;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API write (void* source, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override
    {
        if (numBytes < 0 || position + static_cast<std::size_t> (numBytes) > storage.size())
            return Steinberg::kResultFalse;
        std::memcpy (storage.data() + position, source, static_cast<std::size_t> (numBytes));
        position += static_cast<std::size_t> (numBytes);
        size = position > size ? position : size;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 offset, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? static_cast<Steinberg::int64> (position) : static_cast<Steinberg::int64> (size);
        const auto target = base + offset;
        if (target < 0 || target > static_cast<Steinberg::int64> (size))
            return Steinberg::kResultFalse;
        position = static_cast<std::size_t> (target);
        if (result != nullptr)
            *result = target;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* result) override
    {
        *result = static_cast<Steinberg::int64> (position);
        return Steinberg::kResultOk;
    }

    std::size_t bytesWritten() const noexcept { return size; }

private:
    std::array<char, 1 << 16> storage {};
    std::size_t size = 0, position = 0;
};

#pragma GCC diagnostic pop
} // namespace crvhost
