// The studio's style on the dark palette: what Fusion leaves nearly invisible there
// (unticked boxes, unselected radio buttons, menu separators, the selected tab) shows,
// and a disabled slider is drawn dimmer than an enabled one.

#include "StudioFixture.h"
#include "ViewTestSupport.h"

#include "ui/DarkAppearance.h"
#include "ui/StudioStyle.h"

#include <QCheckBox>
#include <QMenu>
#include <QRadioButton>
#include <QSlider>
#include <QStyleOptionButton>
#include <QTabBar>

#include <gtest/gtest.h>

#include <algorithm>

namespace kb {
namespace {

int brightness(QRgb pixel)
{
    return std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)});
}

// The brightest pixel of `area`.
int brightest(const QImage& image, QRect area)
{
    int most = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            most = std::max(most, brightness(image.pixel(x, y)));
    return most;
}

class StudioStyleTest : public testing::Test {
protected:
    // The widget in the studio's style and palette, without changing the application's.
    template <class Widget>
    Widget& dressed(Widget& widget)
    {
        widget.setStyle(&style);
        widget.setPalette(DarkAppearance::palette());
        return widget;
    }

    StudioStyle style;
};

TEST_F(StudioStyleTest, UntickedBoxesAndRadioButtonsShowTheirEdge)
{
    QCheckBox box;
    QRadioButton radio;
    struct Case {
        const char* name;
        QAbstractButton* button;
        QStyle::SubElement indicator;
    };
    const Case cases[] = {{"check box", &box, QStyle::SE_CheckBoxIndicator},
                          {"radio button", &radio, QStyle::SE_RadioButtonIndicator}};
    const int background = brightness(DarkAppearance::palette().color(QPalette::Window).rgb());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dressed(*c.button);
        QImage image = test::StudioFixture::grab(*c.button, {40, 24});
        QStyleOptionButton option;
        option.initFrom(c.button);
        const QRect indicator = style.subElementRect(c.indicator, &option, c.button);
        ASSERT_TRUE(indicator.isValid());
        // Off: an edge well above the window grey.
        EXPECT_GT(brightest(image, indicator), background + 50);
        // On: filled with the accent.
        c.button->setChecked(true);
        image = test::StudioFixture::grab(*c.button, {40, 24});
        const QColor accent = DarkAppearance::palette().color(QPalette::Highlight);
        const QPoint inside = indicator.topLeft() + QPoint(2, indicator.height() / 2);
        EXPECT_TRUE(test::near(image.pixel(inside), accent, 40)) << qPrintable(QColor(image.pixel(inside)).name());
    }
}

TEST_F(StudioStyleTest, ADisabledSliderIsDrawnDimmer)
{
    QSlider slider(Qt::Vertical);
    dressed(slider);
    slider.setRange(0, 100);
    slider.setValue(50);
    const QRect lowerHalf(0, 60, 30, 50);
    const int enabled = brightest(test::StudioFixture::grab(slider, {30, 120}), lowerHalf);
    slider.setEnabled(false);
    const int disabled = brightest(test::StudioFixture::grab(slider, {30, 120}), lowerHalf);
    EXPECT_LT(disabled, enabled * 0.7) << enabled << " " << disabled;
}

// A section's title ("Remote Guest" in Add Source) reads as the heading of the items under
// it: dimmer and smaller than they are, not as one more item.
TEST_F(StudioStyleTest, MenuSectionTitlesReadAsHeadings)
{
    QMenu menu;
    dressed(menu);
    menu.addSection(QStringLiteral("Remote Guest"));
    menu.addAction(QStringLiteral("Invite remote guest\u2026"));
    const QImage picture = test::StudioFixture::grab(menu, menu.sizeHint());
    const QRect title = menu.actionGeometry(menu.actions()[0]);
    const QRect item = menu.actionGeometry(menu.actions()[1]);
    EXPECT_LT(brightest(picture, title), brightest(picture, item) - 50);
    // The title's ink is no taller than the item's.
    const auto inkRows = [&](QRect area) {
        int rows = 0;
        const int background = brightness(picture.pixel(area.right() - 2, area.top() + 1));
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (brightest(picture, QRect(area.left(), y, area.width() - 4, 1)) > background + 40)
                ++rows;
        return rows;
    };
    EXPECT_GT(inkRows(title), 0);
    EXPECT_LT(inkRows(title), inkRows(item));
}

TEST_F(StudioStyleTest, MenuSeparatorsAndTheSelectedTabShow)
{
    QMenu menu;
    dressed(menu);
    menu.addAction(QStringLiteral("Play"));
    menu.addSeparator();
    menu.addAction(QStringLiteral("Export as ZIP\u2026"));
    const QImage picture = test::StudioFixture::grab(menu, menu.sizeHint());
    const QRect first = menu.actionGeometry(menu.actions()[0]);
    const QRect separator = menu.actionGeometry(menu.actions()[1]);
    const int background = brightness(picture.pixel(first.right() - 2, first.center().y()));
    EXPECT_GT(brightest(picture, separator.adjusted(10, 0, -10, 0)), background + 25);

    QTabBar tabs;
    dressed(tabs);
    tabs.addTab(QStringLiteral("Recording"));
    tabs.addTab(QStringLiteral("Audio"));
    tabs.setCurrentIndex(1);
    const QImage bar = test::StudioFixture::grab(tabs, tabs.sizeHint());
    const QRect selected = tabs.tabRect(1);
    // The accent line along the selected tab's foot, and its wash.
    const QRgb foot = bar.pixel(selected.center().x(), selected.bottom());
    EXPECT_GT(qBlue(foot), qRed(foot) + 100) << qPrintable(QColor(foot).name());
    const QRgb wash = bar.pixel(selected.left() + 3, selected.top() + 3);
    const QRgb plain = bar.pixel(tabs.tabRect(0).left() + 3, tabs.tabRect(0).top() + 3);
    EXPECT_GT(qBlue(wash) - qRed(wash), qBlue(plain) - qRed(plain) + 15);
}

} // namespace
} // namespace kb
