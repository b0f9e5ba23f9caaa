#pragma once

#include <QAbstractButton>
#include <QColor>

namespace kb {

// The mixer strip's small latching button for mute ("M", red) and solo ("S", yellow):
// 17 × 15, the letter in 9-pixel heavy type; on: filled and outlined in the active colour
// with black text; off: white at 8 % with a faint outline and secondary text. A click
// toggles it (QAbstractButton::toggled); the owner writes the state through.
//
// Main thread only.
class MixStateButton final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kWidth = 17;
    static constexpr int kHeight = 15;

    MixStateButton(const QString& label, QColor activeColor, QWidget* parent = nullptr);

    QColor activeColor() const { return activeColor_; }
    QSize sizeHint() const override { return {kWidth, kHeight}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor activeColor_;
};

} // namespace kb
