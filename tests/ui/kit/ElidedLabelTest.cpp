// An elided label never shows a cut glyph: short of room it ends in "…", fits its width,
// and offers the whole text as its tooltip; it follows a change of font; at the height it
// asks for, nothing above or below the line is cut.

#include "StudioFixture.h"
#include "ViewTestSupport.h"

#include "ui/kit/DesignSystem.h"
#include "ui/kit/ElidedLabel.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

namespace kb {
namespace {

const QString kName = QStringLiteral("Morning Show with a very long guest name_2024-05-02");

TEST(ElidedLabelTest, ShortOfRoomItEndsInAnEllipsisAndTellsTheWholeText)
{
    ElidedLabel label(kName, nullptr);
    const int whole = QFontMetrics(label.font()).horizontalAdvance(kName);
    for (const int width : {20, 60, 140, whole - 3, whole + 2, whole + 80}) {
        SCOPED_TRACE(width);
        test::StudioFixture::grab(label, {width, 16});
        const bool fits = width > whole;
        EXPECT_EQ(label.fullText(), kName);
        EXPECT_EQ(label.isElided(), !fits);
        EXPECT_LE(QFontMetrics(label.font()).horizontalAdvance(label.text()), width);
        if (fits) {
            EXPECT_EQ(label.text(), kName);
            EXPECT_TRUE(label.toolTip().isEmpty());
        } else {
            EXPECT_TRUE(label.text().endsWith(QChar(0x2026))) << qPrintable(label.text());
            EXPECT_TRUE(kName.startsWith(label.text().chopped(1))) << qPrintable(label.text());
            EXPECT_TRUE(label.toolTip().contains(QStringLiteral("Morning Show with a very long guest name")));
        }
    }
    // It asks for the whole text (or its limit) and gives way to a few characters.
    EXPECT_GE(label.sizeHint().width(), whole);
    EXPECT_LT(label.minimumSizeHint().width(), 40);
    label.setMaximumTextWidth(100);
    EXPECT_EQ(label.sizeHint().width(), 100);
}

TEST(ElidedLabelTest, AChangeOfTextOrFontIsCutAgain)
{
    ElidedLabel label(QStringLiteral("Short"), nullptr);
    test::StudioFixture::grab(label, {120, 20});
    EXPECT_EQ(label.text(), QStringLiteral("Short"));
    label.setFullText(QStringLiteral("Two\nlines") + kName);
    EXPECT_FALSE(label.text().contains(QLatin1Char('\n')));
    EXPECT_TRUE(label.isElided());
    label.setFullText(QStringLiteral("Short"));
    QFont huge = label.font();
    huge.setPixelSize(60);
    label.setFont(huge);
    EXPECT_TRUE(label.isElided());
    EXPECT_LE(QFontMetrics(huge).horizontalAdvance(label.text()), 120);
}

TEST(ElidedLabelTest, ItsHeightHoldsUnderscoresDescendersAndAccents)
{
    // The sizes the studio's text styles use.
    const QString text = QStringLiteral("\u00C5\u00C9 Session_gjpqy");
    for (const int pixels : {8, 9, 10, 11, 12, 13, 15, 17}) {
        SCOPED_TRACE(pixels);
        const QFont font = DesignSystem::sansFont(pixels);
        ElidedLabel label(text, nullptr);
        label.setFont(font);
        QPalette colours = label.palette();
        colours.setColor(QPalette::Window, Qt::black);
        colours.setColor(QPalette::WindowText, Qt::white);
        label.setPalette(colours);
        label.setAutoFillBackground(true);
        const QImage image = test::StudioFixture::grab(label, label.sizeHint());
        ASSERT_EQ(image.height(), label.sizeHint().height());
        const QRect shown = test::inkBounds(image, image.rect(), 40);
        EXPECT_EQ(shown.height(), test::freeTextInk(font, text, 40).height());
    }
}

} // namespace
} // namespace kb
