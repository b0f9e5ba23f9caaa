#pragma once

#include <QProxyStyle>

class QStyleOptionToolButton;

namespace kb {

// Fusion with the few parts that vanish on a dark palette drawn in the design tokens:
// check boxes and radio buttons with a visible edge (filled with the accent when on),
// menu separators as a light hairline, a menu section's title as a small bold heading in
// the secondary colour (not as an item), a tool button's menu chevron at its text's height
// (not under the baseline), the selected tab filled and underlined in the
// accent (tabs padded tightly), and every disabled slider dimmed (Fusion draws it as an
// enabled one). Alerts wear the studio's own symbols (the orange triangle of a warning,
// the red octagon of a critical one) or none, and dialog buttons carry no icons: never
// the desktop theme's stock pictures. The accent is the palette's Highlight. Main thread
// only, as every style.
class StudioStyle final : public QProxyStyle {
    Q_OBJECT
public:
    static constexpr double kBoxRadius = 2.5;
    static constexpr int kSeparatorInset = 8;
    static constexpr double kSectionTextSize = 10;
    static constexpr int kSelectedTabLine = 2;
    static constexpr double kSelectedTabFill = 0.22;
    // The room around a tab's icon and text, both sides together: tight, so a row of
    // labelled tabs fits a small window.
    static constexpr int kTabSpace = 6;

    StudioStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;

private:
    void drawMenuToolButton(const QStyleOptionToolButton& button, QPainter& painter, const QWidget* widget) const;
};

} // namespace kb
