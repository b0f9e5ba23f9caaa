#pragma once

#include "ui/audio/TimelineMoment.h"

#include <QWidget>

namespace kb {

// The time ruler above the lanes, on the lanes' scale (TimelineWindow). While idle (or
// before the recording has a length) it shows one line explaining the rolling view;
// cut with "…" (and whole in the tooltip) when the ruler is too short for it;
// while recording, ticks every 30 seconds labelled "m:ss" (minutes not wrapped), a flag
// per marker in its colour and "⚡" per sync point.
//
// The moment is handed in as a value by the host, which redraws the ruler every half
// second. Main thread only.
class TimelineRulerView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 20;
    static constexpr double kTickLength = 5;
    static constexpr double kFlagHalfWidth = 4;
    static constexpr double kFlagHeight = 8;
    static constexpr double kTextInset = 8;

    explicit TimelineRulerView(QWidget* parent = nullptr);

    const TimelineMoment& moment() const { return moment_; }
    void setMoment(TimelineMoment moment);

    static QString idleText();
    // The explanation as it fits the ruler now.
    QString shownIdleText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshHelp();
    void paintTicks(QPainter& painter) const;
    void paintMarks(QPainter& painter) const;

    TimelineMoment moment_;
};

} // namespace kb
