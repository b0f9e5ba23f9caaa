// The panel header as it is drawn: height, background, the divider over the bottom row
// (also over a trailing widget that reaches it), and where the title and trailing sit.

#include "StudioFixture.h"
#include "ViewTestSupport.h"

#include "ui/kit/DesignSystem.h"
#include "ui/kit/PanelHeader.h"

#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

namespace kb {
namespace {

using test::near;
using test::uniform;

const QColor kBottomRow(50, 52, 58);

// A trailing widget that fills its whole height with one colour.
class Swatch final : public QWidget {
public:
    explicit Swatch(QColor colour)
        : colour_(colour)
    {
        setFixedSize(40, PanelHeader::kHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }

private:
    QColor colour_;
};

TEST(PanelHeaderTest, BackgroundDividerAndTitleAsDrawn)
{
    PanelHeader header(QStringLiteral("SOURCES / PROGRAM"));
    const QImage image = test::StudioFixture::grab(header, {640, 60});
    ASSERT_EQ(image.height(), 30);
    ASSERT_EQ(image.width(), 640);
    EXPECT_TRUE(uniform(image, {0, 0, 640, 1}, DesignSystem::headerBackground()));
    EXPECT_TRUE(uniform(image, {300, 0, 340, 29}, DesignSystem::headerBackground()));
    EXPECT_TRUE(uniform(image, {0, 29, 640, 1}, kBottomRow, 1));

    // The title's ink starts 12 pixels in (a glyph's side bearing may add one).
    const int ink = test::firstInkColumn(image, {0, 0, 200, 29}, 80);
    EXPECT_GE(ink, PanelHeader::kSidePadding);
    EXPECT_LE(ink, PanelHeader::kSidePadding + 1);

    const auto* title = header.findChild<QLabel*>(QStringLiteral("panelTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("SOURCES / PROGRAM"));
    EXPECT_EQ(title->font().pixelSize(), 11);
    EXPECT_TRUE(title->font().bold());
    EXPECT_NEAR(title->font().letterSpacing(), 1.2, 1.0 / 64); // kept in 1/64 pixels
    EXPECT_EQ(title->palette().color(QPalette::WindowText), DesignSystem::secondaryText());
}

TEST(PanelHeaderTest, TrailingWidgetSitsAtTheRightUnderTheDivider)
{
    const QColor swatch(200, 0, 0);
    PanelHeader header(QStringLiteral("TIMELINE"), new Swatch(swatch));
    const QImage image = test::StudioFixture::grab(header, {400, 30});
    ASSERT_EQ(image.height(), 30);
    // 40 wide, ending 12 pixels before the right edge, full height but its bottom row.
    const QRect trailing(400 - 12 - 40, 0, 40, 29);
    EXPECT_TRUE(uniform(image, trailing, swatch));
    EXPECT_TRUE(uniform(image, {400 - 12, 0, 12, 29}, DesignSystem::headerBackground()));
    // The divider lies over it: red blended with 8 % white.
    EXPECT_TRUE(near(image.pixel(trailing.center().x(), 29), QColor(205, 20, 20), 1));

    header.setTrailing(nullptr);
    EXPECT_EQ(header.trailing(), nullptr);
    const QImage without = test::StudioFixture::grab(header, {400, 30});
    EXPECT_TRUE(uniform(without, trailing, DesignSystem::headerBackground()));
}

} // namespace
} // namespace kb
