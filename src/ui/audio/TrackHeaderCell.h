#pragma once

#include <QWidget>

namespace kb {

class TrackHeaderView;

// A track header in the timeline's header column, as tall as its row: the header at the
// top (`laneHeight` high) and, when the row is taller (the soundboard row with its sound
// list open), a filler below it: black at 25 % with the track's colour as a 3-pixel bar
// on the left and a 1-pixel line of white at 8 % on the right. Main thread only.
class TrackHeaderCell final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kFillerOpacity = 0.25;
    static constexpr int kColorBarWidth = 3;

    // Takes `header` as its child.
    TrackHeaderCell(TrackHeaderView* header, int width, int laneHeight, QWidget* parent = nullptr);

    TrackHeaderView& header() const { return *header_; }
    void setRowHeight(int height);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TrackHeaderView* header_;
    const int laneHeight_;
};

} // namespace kb
