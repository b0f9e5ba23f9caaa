#pragma once

#include <QColor>
#include <QWidget>

namespace kb {

// A filled disc of one colour, `size` pixels square: the marker colour beside a marker's
// name in the settings and the first-run assistant. Main thread only.
class ColorDot final : public QWidget {
public:
    explicit ColorDot(int size, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

} // namespace kb
