#pragma once

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

namespace kb {

// The REC badge over a recording picture: a red dot that dims and brightens every half
// second and "REC " with the time since the recording's zero, white bold monospaced
// digits, on a black capsule at 65 %. Its size follows the text.
//
// It redraws every 500 ms while shown, with the time of its clock at that tick; the count
// always derives from the start date, so a late tick never drifts. Hidden, it has no
// timer running.
//
// Main thread only.
class RecIndicator final : public QWidget {
    Q_OBJECT
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using Clock = std::function<TimePoint()>;

    static constexpr int kTickMs = 500;
    static constexpr int kDotSize = 10;
    static constexpr int kSpacing = 6;
    static constexpr int kPaddingX = 10;
    static constexpr int kPaddingY = 5;
    static constexpr int kTextPixelSize = 13;
    static constexpr double kDimmedDotOpacity = 0.35;
    static constexpr double kBackgroundOpacity = 0.65;

    // `startDate`: the recording's zero (none: "00:00:00"); `clock`: the time now (the
    // system clock when empty).
    explicit RecIndicator(std::optional<TimePoint> startDate, Clock clock = {}, QWidget* parent = nullptr);

    // The time from `start` to `now` in whole seconds (truncated toward zero; a time
    // before the start counts as 0) as "hh:mm:ss", hours not wrapped ("100:00:00"); no
    // start gives "00:00:00".
    static QString elapsedString(const std::optional<TimePoint>& start, TimePoint now);
    // Whether the dot is dimmed at `now`: the count of whole half-seconds since 1970 is
    // odd.
    static bool isDotDimmed(TimePoint now);

    const std::optional<TimePoint>& startDate() const { return startDate_; }
    void setStartDate(std::optional<TimePoint> startDate);
    // What the badge shows now: "REC " and the elapsed time.
    QString text() const;
    bool dotDimmed() const { return isDotDimmed(now_); }
    bool isTicking() const { return timer_.isActive(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void tick();

    std::optional<TimePoint> startDate_;
    Clock clock_;
    TimePoint now_;
    QTimer timer_;
};

} // namespace kb
