#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

namespace kb {

// A short line of text on a rounded, filled rectangle: the number and format badges of
// the source tiles. Its size follows the text and the padding; the text is plain.
//
// The format badge lies on a live preview and repaints with each of its pictures, so the
// badge is drawn once into a kept image (again when its text, fill or size changes) and
// a repaint only copies it.
//
// Main thread only.
class TextBadge final : public QWidget {
    Q_OBJECT
public:
    struct Style {
        QFont font;
        QColor text;
        QColor fill;
        int paddingX = 5;
        int paddingY = 1;
        double radius = 3;
    };

    TextBadge(const QString& text, Style style, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    const QColor& fill() const { return style_.fill; }
    void setFill(const QColor& fill);

    QSize sizeHint() const override { return sizeHint_; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The text's advance and height with the padding around them.
    QSize measure() const;
    void render(QSize pixels, double ratio);

    QString text_;
    Style style_;
    // measure() of the current text, asked for on every layout of a tile.
    QSize sizeHint_;
    // The badge as painted, in device pixels; null when it must be drawn again.
    QImage drawn_;
};

} // namespace kb
