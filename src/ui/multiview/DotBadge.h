#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace kb {

// A label over a live picture: a coloured dot, one line of plain text and optionally a
// small control after it, on a rounded black plate at 65 %. The multiview's camera,
// RECORD and SOUNDBOARD badges. Its size follows the content; a text that does not fit
// the width allowed is elided at the end.
//
// Main thread only.
class DotBadge final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kPlateOpacity = 0.65;

    struct Style {
        int dotSize = 7;
        QFont font;
        double letterSpacing = 0;
        int spacing = 6;
        int paddingX = 8;
        int paddingY = 4;
        double radius = 4;
    };

    DotBadge(const QString& text, const QColor& dot, Style style, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    const QColor& dotColor() const { return dot_; }
    void setDotColor(const QColor& color);
    // The text as shown after eliding.
    QString shownText() const;
    // A control after the text (the badge takes it as its child); null: none.
    void setTrailing(QWidget* trailing);
    // The widest the badge may be; the text gives way. 0: no limit.
    void setMaximumBadgeWidth(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int fullTextWidth() const;
    int textWidth() const;
    void relayout();
    void placeTrailing();

    QString text_;
    QColor dot_;
    Style style_;
    QPointer<QWidget> trailing_;
    int maximumWidth_ = 0;
};

} // namespace kb
