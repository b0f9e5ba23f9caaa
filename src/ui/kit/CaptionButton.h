#pragma once

#include <QColor>
#include <QString>
#include <QToolButton>

namespace kb {

// A borderless toolbar button of the panel headers: a painted symbol (SymbolIcon) beside a
// short text in the caption style, both in one colour, at its natural size (it neither
// stretches nor shrinks in a row). Given a menu it opens it at once. The face (symbol and
// colour) changes with what the button reports, e.g. red while an output is live;
// `symbol` names the symbol shown, so tests and the fixture can read it.
//
// A disabled button draws its text and symbol in the tertiary text colour. Main thread only.
class CaptionButton : public QToolButton {
    Q_OBJECT
    Q_PROPERTY(QString symbol READ symbol)

public:
    static constexpr int kSymbolSize = 12;

    // `text` is already translated.
    CaptionButton(const QString& text, const QString& symbol, const QColor& color, QWidget* parent = nullptr);

    const QString& symbol() const { return symbol_; }
    const QColor& faceColor() const { return color_; }
    // Shows `symbol` and the text in `color`; nothing happens when both are as they are.
    void setFace(const QString& symbol, const QColor& color);

private:
    void paintFace();

    QString symbol_;
    QColor color_;
};

} // namespace kb
