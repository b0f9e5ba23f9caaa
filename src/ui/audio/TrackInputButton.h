#pragma once

#include <QToolButton>

namespace kb {

// The track header's input menu as a borderless label: the text from its left edge, in
// the palette's button-text colour, and a small "chevron.down" beside it on the text's
// middle, so the label lines up with the name above it. It opens its menu at once; while
// the pointer is over it a faint face shows that it is a control, and disabled it is
// drawn at the disabled opacity. Main thread only.
class TrackInputButton final : public QToolButton {
    Q_OBJECT
public:
    static constexpr int kChevronSize = 7;
    static constexpr int kChevronGap = 4;
    static constexpr int kTrailing = 2;

    explicit TrackInputButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kb
