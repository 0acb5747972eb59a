#include "editor/window/Assets.h"

#include "BinaryData.h"

namespace crvui
{
namespace
{
/** Holds only a weak reference: the process never keeps the assets alive by itself. The spin lock
    makes the check-and-build safe should two threads ever build surfaces at once. */
struct SharedAssetsCache
{
    juce::SpinLock lock;
    std::weak_ptr<Assets> assets;
};

SharedAssetsCache& sharedAssetsCache()
{
    static SharedAssetsCache cache;
    return cache;
}
} // namespace

juce::Typeface::Ptr typefaceFromResource (const char* resourceName)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource (resourceName, size);
    if (data == nullptr || size <= 0)
        return nullptr;
    return juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
}

Assets::Assets()
    : light (typefaceFromResource ("JuraLight_ttf")),
      medium (typefaceFromResource ("JuraMedium_ttf")),
      mono (typefaceFromResource ("GeistMonoRegular_ttf"))
{
    int size = 0;
    if (const char* data = BinaryData::getNamedResource ("bg_jpg", size); data != nullptr && size > 0)
        background = juce::ImageFileFormat::loadFrom (data, static_cast<size_t> (size));
}

std::shared_ptr<Assets> getSharedAssets()
{
    auto& cache = sharedAssetsCache();
    const juce::SpinLock::ScopedLockType lock (cache.lock);
    if (auto live = cache.assets.lock())
        return live;
    // Font creation and the JPEG decoding run inside the lock, once per period in which any
    // editor is open.
    auto fresh = std::make_shared<Assets>();
    cache.assets = fresh;
    return fresh;
}

juce::Font makeFont (const Assets& assets, float height)
{
    return juce::Font (juce::FontOptions (assets.mono).withHeight (height));
}

juce::Font makeLightFont (const Assets& assets, float height)
{
    return juce::Font (juce::FontOptions (assets.light).withHeight (height));
}
} // namespace crvui
