/*
 * Tests that the four embedded resources exist and decode into the shared assets (two Jura faces,
 * Geist Mono and a 2400 by 1500 background), that unknown names give null with size zero, and that
 * makeFont uses the mono face at the asked height. The last test checks that editor surfaces share
 * one Assets instance held only by them, which is built again once all have closed.
 */
#include "support/EditorFixture.h"

#include "BinaryData.h"
#include "editor/window/Assets.h"
#include "editor/surface/Content.h"

namespace
{
TEST (Assets, TheFourResourcesAreEmbeddedAndDecode)
{
    for (const char* name : { "JuraLight_ttf", "JuraMedium_ttf", "GeistMonoRegular_ttf", "bg_jpg" })
    {
        // Starting at -1 shows the call really writes the size.
        int size = -1;
        EXPECT_NE (BinaryData::getNamedResource (name, size), nullptr) << name;
        EXPECT_GT (size, 1000) << name;
    }
    const auto assets = crvui::getSharedAssets();
    ASSERT_NE (assets->light, nullptr);
    ASSERT_NE (assets->medium, nullptr);
    ASSERT_NE (assets->mono, nullptr);
    EXPECT_EQ (assets->light->getName(), "Jura");
    EXPECT_EQ (assets->light->getStyle(), "Light");
    EXPECT_EQ (assets->medium->getName(), "Jura");
    EXPECT_EQ (assets->medium->getStyle(), "Medium");
    EXPECT_EQ (assets->mono->getName(), "Geist Mono");
    ASSERT_TRUE (assets->background.isValid());
    EXPECT_EQ (assets->background.getWidth(), 2400);
    EXPECT_EQ (assets->background.getHeight(), 1500);
}

TEST (Assets, UnknownResourceNamesGiveNothing)
{
    struct Case
    {
        const char* label;
        const char* name;
    };
    // "bg.jpg" shows lookups need the underscore form of the name, as in "bg_jpg".
    const Case cases[] { { "null", nullptr }, { "empty", "" }, { "dot instead of underscore", "bg.jpg" }, { "other", "logo_png" } };
    for (const auto& c : cases)
    {
        // A nonzero start shows a miss resets the size to 0.
        int size = 123;
        EXPECT_EQ (BinaryData::getNamedResource (c.name, size), nullptr) << c.label;
        EXPECT_EQ (size, 0) << c.label;
    }
    EXPECT_EQ (crvui::typefaceFromResource ("bg.jpg"), nullptr);
    EXPECT_EQ (crvui::typefaceFromResource (nullptr), nullptr);
}

TEST (Assets, MakeFontUsesTheMonoTypefaceAtTheHeight)
{
    const auto assets = crvui::getSharedAssets();
    const auto font = crvui::makeFont (*assets, 25.0f);
    EXPECT_FLOAT_EQ (font.getHeight(), 25.0f);
    EXPECT_EQ (font.getTypefacePtr(), assets->mono);
    // A monospaced face: every digit has the same advance.
    EXPECT_FLOAT_EQ (crvui::stringWidth (font, "111"), crvui::stringWidth (font, "888"));
}

TEST (Assets, SurfacesShareOneInstanceUntilTheLastCloses)
{
    CorvanteProcessor first, second;
    // A weak_ptr watches the instance without keeping it alive.
    std::weak_ptr<crvui::Assets> watched;
    {
        auto a = std::make_unique<crvui::Content> (first);
        auto b = std::make_unique<crvui::Content> (second);
        EXPECT_EQ (a->assets.get(), b->assets.get()) << "two editors of two instances share the assets";
        watched = a->assets;
        // Only b still holds the instance after this reset.
        a.reset();
        EXPECT_FALSE (watched.expired()) << "still held by the other surface";
    }
    // b has been destroyed at the end of the block, so this expires only if nothing else holds a
    // strong reference.
    EXPECT_TRUE (watched.expired()) << "the process keeps no strong reference";

    // With no surface left, this Content must build a new instance.
    crvui::Content again (first);
    ASSERT_NE (again.assets, nullptr);
    EXPECT_TRUE (again.assets->background.isValid()) << "built again after all surfaces closed";
}
} // namespace
