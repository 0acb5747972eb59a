#pragma once

// The editor is written against the font API of JUCE 8 (juce::FontOptions, the static string width
// of juce::GlyphArrangement). This header supplies the few pieces that JUCE 7 lacks, so that the
// drawing code reads the same on both.

#include <juce_graphics/juce_graphics.h>

#if JUCE_MAJOR_VERSION < 8
namespace juce
{
/** The subset of JUCE 8's FontOptions that the editor uses: a typeface, a height and a kerning
    factor, turned into a juce::Font where one is needed. */
class FontOptions
{
public:
    FontOptions() = default;
    explicit FontOptions (Typeface::Ptr typefaceToUse) : typeface (std::move (typefaceToUse)) {}
    explicit FontOptions (float fontHeight) : height (fontHeight) {}

    [[nodiscard]] FontOptions withTypeface (Typeface::Ptr newTypeface) const
    {
        auto copy = *this;
        copy.typeface = std::move (newTypeface);
        return copy;
    }
    [[nodiscard]] FontOptions withHeight (float newHeight) const
    {
        auto copy = *this;
        copy.height = newHeight;
        return copy;
    }
    [[nodiscard]] FontOptions withKerningFactor (float newKerning) const
    {
        auto copy = *this;
        copy.kerning = newKerning;
        return copy;
    }

    Typeface::Ptr getTypeface() const { return typeface; }
    float getHeight() const noexcept { return height; }
    float getKerningFactor() const noexcept { return kerning; }

    /** JUCE 8 builds a Font from the options with an explicit constructor; JUCE 7's Font has none,
        so the options convert. A null typeface gives JUCE's default typeface. */
    operator Font() const
    {
        Font font = typeface != nullptr ? Font (typeface) : Font (height);
        font.setHeight (height);
        font.setExtraKerningFactor (kerning);
        return font;
    }

private:
    Typeface::Ptr typeface;
    float height = 14.0f; // JUCE's default font height
    float kerning = 0.0f;
};
} // namespace juce
#endif

namespace crvui
{
/** Width of a single line of text in a font (JUCE 8: GlyphArrangement::getStringWidth). */
inline float stringWidth (const juce::Font& font, const juce::String& text)
{
#if JUCE_MAJOR_VERSION < 8
    return font.getStringWidthFloat (text);
#else
    return juce::GlyphArrangement::getStringWidth (font, text);
#endif
}
} // namespace crvui
