#pragma once

#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace kb {

// The title bar at the top of the main window's panels: exactly 30 pixels high, the
// title at the left in 11-pixel bold, letter-spaced capitals (the caller writes them; the
// text is shown unchanged) in the secondary text colour, the optional trailing widget at
// the right, 12 pixels of padding at each end and 8 between children. The header
// background fills it; the 1-pixel divider lies over its bottom row, also over a child
// that reaches down that far.
//
// Main thread only.
class PanelHeader final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 30;
    static constexpr int kSidePadding = 12;
    static constexpr int kSpacing = 8;
    static constexpr int kTitlePixelSize = 11;
    static constexpr double kTitleLetterSpacing = 1.2;

    // `title` is already translated. The header takes ownership of `trailing` (may be
    // null: a header without extra controls).
    explicit PanelHeader(const QString& title, QWidget* trailing = nullptr, QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);
    QWidget* trailing() const { return trailing_.data(); }
    // Replaces the trailing widget (the old one is deleted); null removes it.
    void setTrailing(QWidget* trailing);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QHBoxLayout* row_ = nullptr;
    QLabel* title_ = nullptr;
    QPointer<QWidget> trailing_;
    QWidget* divider_ = nullptr;
};

} // namespace kb
