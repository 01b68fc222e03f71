/*
 * Tests VtFont's font factory. make builds a font from a typeface name, a height and a style flag,
 * where zero gives regular and any non-zero flag gives one and the same bold font. mono does the
 * same with the platform's default monospaced name. Each style must resolve to a real typeface
 * whose glyphs all have the same advance, and regular and bold must be separate faces.
 */
#include "ui/VtFont.h"

#include <gtest/gtest.h>

namespace
{
TEST(VtFont, StyleFlagChoosesRegularOrBold)
{
    const auto name = juce::Font::getDefaultMonospacedFontName();
    const auto regular = VtFont::make(name, 9.5f, 0);
    const auto bold = VtFont::make(name, 9.5f, 1);
    const auto alsoBold = VtFont::make(name, 9.5f, 2);

    EXPECT_FALSE(regular.isBold());
    EXPECT_TRUE(bold.isBold());
    EXPECT_TRUE(alsoBold.isBold());
    EXPECT_EQ(bold, alsoBold) << "any non-zero flag is the same bold font";
    EXPECT_FLOAT_EQ(regular.getHeight(), 9.5f);
    EXPECT_EQ(regular.getTypefaceName(), name);
    EXPECT_EQ(VtFont::mono(9.5f, 1), bold);
}

TEST(VtFont, MonospacedFaceResolvesWithEqualAdvances)
{
    for (int style : {0, 1})
    {
        const auto font = VtFont::mono(12.0f, style);
        ASSERT_NE(font.getTypefacePtr(), nullptr);
        EXPECT_FLOAT_EQ(font.getStringWidthFloat("iiii"), font.getStringWidthFloat("MMMM")) << style;
        EXPECT_GT(font.getStringWidthFloat("M"), 0.0f);
    }
    // The regular and bold faces are different typefaces, not one face drawn twice.
    EXPECT_NE(VtFont::mono(12.0f, 0).getTypefacePtr()->getStyle(), VtFont::mono(12.0f, 1).getTypefacePtr()->getStyle());
}
} // namespace
