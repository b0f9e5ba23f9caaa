#pragma once

#include <QAbstractButton>
#include <QColor>

namespace kb {

// A borderless button that shows one painted symbol (SymbolIcon) and nothing else, or,
// with a ring, the symbol centred in a round outlined face. `symbol` names the symbol as
// the views' descriptions do, so tests and the fixture find buttons by it.
//
// Hover brightens the symbol to full opacity, a press dims it, a disabled button draws it
// in the tertiary text colour. Main thread only.
class SymbolButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QString symbol READ symbol WRITE setSymbol)

public:
    static constexpr int kDefaultSymbolSize = 16;

    explicit SymbolButton(const QString& symbol, QWidget* parent = nullptr);

    const QString& symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    // Logical pixels of the symbol's square.
    int symbolSize() const { return symbolSize_; }
    void setSymbolSize(int pixels);
    const QColor& symbolColor() const { return color_; }
    void setSymbolColor(const QColor& color);
    // The colour of the symbol while the button is disabled; invalid (the default): the
    // tertiary text colour. A toggle whose state still matters while it cannot be changed
    // gives its own colour dimmed.
    void setDisabledSymbolColor(const QColor& color);
    // A round face of `diameter` pixels outlined inside its edge by a `width`-pixel line;
    // the button is then exactly that size.
    void setRing(int diameter, const QColor& color, double width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QColor currentColor() const;

    QString symbol_;
    int symbolSize_ = kDefaultSymbolSize;
    QColor color_;
    QColor disabledColor_;
    int ringDiameter_ = 0;
    QColor ringColor_;
    double ringWidth_ = 0;
    bool hovered_ = false;
};

} // namespace kb
