// The track palette's wrap for every 64-bit index and the text styles' fonts.

#include "ui/kit/DesignSystem.h"

#include <QFontInfo>

#include <gtest/gtest.h>

#include <limits>

namespace kb {
namespace {

// Checks the track palette and the text styles against tables of expected values. An index goes
// through the position, name and colour lookups, which have to agree on one palette entry. A style
// is checked first for the font it asks for, then for the family Qt resolves it to.
TEST(DesignSystemTest, TrackPaletteWrapsEveryIndex)
{
    struct Case {
        std::int64_t index;
        int position;
        const char* name;
    };
    // The remainder has to be non-negative: -5 gives 3 because -5 + 8 = 3, while C++'s % would
    // give -5. The smallest 64-bit value is a multiple of 8 and lands on 0, and it has no positive
    // counterpart to negate into.
    const Case cases[] = {
        {0, 0, "Blue"},
        {7, 7, "Gray"},
        {-1, 7, "Gray"},
        {8, 0, "Blue"},
        {16, 0, "Blue"},
        {-5, 3, "Purple"},
        {-8, 0, "Blue"},
        {13, 5, "Teal"},
        {std::numeric_limits<std::int64_t>::max(), 7, "Gray"},
        {std::numeric_limits<std::int64_t>::min(), 0, "Blue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(DesignSystem::trackPaletteIndex(c.index), c.position);
        EXPECT_EQ(DesignSystem::trackColorName(c.index), QString::fromLatin1(c.name));
        EXPECT_EQ(DesignSystem::trackColor(c.index), DesignSystem::trackColor(c.position));
    }
    // The loop compares the colour lookup only with itself, so the first and last entries are
    // pinned to actual values here.
    EXPECT_EQ(DesignSystem::trackColor(0), QColor::fromRgbF(0.35f, 0.62f, 0.95f));
    EXPECT_EQ(DesignSystem::trackColor(7), QColor::fromRgbF(0.65f, 0.72f, 0.80f));
}

TEST(DesignSystemTest, TextStylesAreDejaVuAtTheirPixelSizes)
{
    struct Case {
        DesignSystem::TextStyle style;
        int pixelSize;
        bool bold;
    };
    using S = DesignSystem::TextStyle;
    const Case cases[] = {{S::body, 13, false},    {S::callout, 12, false}, {S::caption, 10, false},
                          {S::caption2, 10, false}, {S::headline, 13, true}, {S::title3, 15, false},
                          {S::title2, 17, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.style));
        const QFont font = DesignSystem::font(c.style);
        EXPECT_EQ(font.pixelSize(), c.pixelSize);
        EXPECT_EQ(font.bold(), c.bold);
        // The family actually drawn with, not only the one asked for.
        EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("DejaVu Sans"));
    }
    const QFont digits = DesignSystem::monoFont(15, true);
    EXPECT_EQ(QFontInfo(digits).family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_TRUE(QFontInfo(digits).fixedPitch());
}

} // namespace
} // namespace kb
