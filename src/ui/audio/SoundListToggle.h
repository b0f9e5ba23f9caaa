#pragma once

#include <QAbstractButton>
#include <QColor>

namespace kb {

// The soundboard track's "Sounds" button in its header, in place of the input menu: the
// pads symbol, "Sounds" and a chevron (down while the sound list is open, right
// otherwise), in 10-pixel type, secondary or orange (the soundboard's channels could not
// be placed). Borderless; a click is the owner's to handle. Main thread only.
class SoundListToggle final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSpacing = 4;
    static constexpr int kSymbolSize = 10;
    static constexpr int kChevronSize = 8;

    explicit SoundListToggle(QWidget* parent = nullptr);

    bool isOpen() const { return open_; }
    void setOpen(bool open);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    // "chevron.down" while open, "chevron.right" otherwise.
    QString chevronSymbol() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool open_ = false;
    QColor color_;
};

} // namespace kb
