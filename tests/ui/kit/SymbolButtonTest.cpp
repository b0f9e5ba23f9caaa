// The painted symbols and the buttons that show them.

#include "StudioFixture.h"
#include "ViewTestSupport.h"

#include "ui/kit/SymbolButton.h"
#include "ui/kit/SymbolIcon.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace kb {
namespace {

// Ink (any pixel that is not fully transparent) inside and outside `box` of a 40 × 40
// transparent image after painting `name` into the box.
std::pair<int, int> inkOf(const QString& name, QRectF box)
{
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        SymbolIcon::paint(painter, box, name, Qt::white);
    }
    int inside = 0;
    int outside = 0;
    const QRect bounds = box.toAlignedRect();
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                ++(bounds.contains(x, y) ? inside : outside);
    return {inside, outside};
}

TEST(SymbolButtonTest, EverySymbolDrawsInsideItsBoxAndUnknownOnesDrawNothing)
{
    const QStringList transport{QStringLiteral("chevron.backward.to.line"), QStringLiteral("gobackward.10"),
                                QStringLiteral("play.fill"),                QStringLiteral("pause.fill"),
                                QStringLiteral("goforward.10"),             QStringLiteral("chevron.forward.to.line"),
                                QStringLiteral("xmark.circle")};
    for (const QString& name : transport)
        EXPECT_TRUE(SymbolIcon::exists(name)) << qPrintable(name);
    for (const QString& name : SymbolIcon::names()) {
        SCOPED_TRACE(qPrintable(name));
        const auto [inside, outside] = inkOf(name, QRectF(10, 10, 16, 16));
        EXPECT_GT(inside, 16);
        EXPECT_EQ(outside, 0);
    }
    EXPECT_FALSE(SymbolIcon::exists(QStringLiteral("no.such.symbol")));
    EXPECT_EQ(inkOf(QStringLiteral("no.such.symbol"), QRectF(10, 10, 16, 16)).first, 0);
}

TEST(SymbolButtonTest, ButtonShowsItsSymbolAndRing)
{
    SymbolButton button(QStringLiteral("play.fill"));
    EXPECT_EQ(button.property("symbol").toString(), QStringLiteral("play.fill"));
    button.setSymbol(QStringLiteral("pause.fill"));
    EXPECT_EQ(button.property("symbol").toString(), QStringLiteral("pause.fill"));

    const QColor ring(89, 191, 255);
    button.setRing(30, ring, 2);
    EXPECT_EQ(button.size(), QSize(30, 30));
    button.setSymbolColor(Qt::white);
    const QImage image = test::StudioFixture::grab(button, {30, 30});
    // The ring's line runs along the edge at the middle of each side; the middle of the
    // face between ring and symbol is bare.
    EXPECT_TRUE(test::near(image.pixel(15, 1), ring, 60));
    EXPECT_TRUE(test::near(image.pixel(1, 15), ring, 60));
    EXPECT_FALSE(test::near(image.pixel(6, 15), ring, 60));
    // The pause bars are white at the centre column of the left bar.
    EXPECT_TRUE(test::near(image.pixel(12, 15), Qt::white, 40));
}

} // namespace
} // namespace kb
