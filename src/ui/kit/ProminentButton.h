#pragma once

#include <QColor>
#include <QPushButton>

namespace kb {

// A push button in the bordered, prominent style: a rounded face filled with its tint,
// lighter while the pointer is over it and darker while pressed, with its text in white,
// centred. The face is painted here rather than by the style, which would turn a tinted
// palette into a pale gradient. Disabled, the whole button is drawn at the disabled
// opacity. Main thread only.
class ProminentButton final : public QPushButton {
    Q_OBJECT
public:
    static constexpr double kRadius = 4;

    explicit ProminentButton(const QColor& tint, QWidget* parent = nullptr);

    const QColor& tint() const { return tint_; }
    // The colour of the face as it is drawn now.
    QColor faceColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor tint_;
};

} // namespace kb
