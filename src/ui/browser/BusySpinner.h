#pragma once

#include <QTimer>
#include <QWidget>

namespace kb {

// A small indeterminate progress spinner: an arc turning once a second while shown, in
// the secondary text colour. Hidden, it has no timer running.
//
// Main thread only.
class BusySpinner final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 14;
    static constexpr int kStepMs = 50;

    explicit BusySpinner(QWidget* parent = nullptr);

    bool isSpinning() const { return timer_.isActive(); }
    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer timer_;
    int angle_ = 0;
};

} // namespace kb
