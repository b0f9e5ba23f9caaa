#pragma once

#include <QAbstractButton>
#include <QColor>

namespace kb {

// One marker preset's button in the marker bar: an 8-pixel dot in the marker's colour,
// its name (plain text) and, for the first nine presets, the shortcut hint ("Ctrl+1") in
// the tertiary colour, on a small bordered face. Dimmed while disabled. A click is the
// owner's to handle. Main thread only.
class MarkerButton final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kDotSize = 8;
    static constexpr int kSpacing = 5;
    static constexpr int kPaddingX = 7;
    static constexpr int kHeight = 20;
    static constexpr double kCornerRadius = 4;

    // `hint` empty: none shown.
    MarkerButton(const QString& name, QColor color, const QString& hint, QWidget* parent = nullptr);

    const QString& name() const { return text_; }
    const QString& hint() const { return hint_; }
    QColor color() const { return color_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor color_;
    QString hint_;
};

} // namespace kb
