#pragma once

#include <QHash>
#include <QUuid>
#include <QWidget>

#include <vector>

class QHBoxLayout;
class QScrollArea;

namespace kb {

class AppState;
class MasterStripView;
class MixerStripView;
class OutputSettingsView;

// The right half of the audio pane: the "AUDIO MIXER" header, a row of one strip per track
// in the engine's track order followed by the monitor strip, and the output bar. When the
// track strips need more width than the rail has, they scroll sideways under a scroll bar
// while the monitor strip stays in view at the rail's right end. The strips' content
// height follows the room above that scroll bar: h = max(200, height - 12); a strip keeps
// its place (and its widgets) while its track stays.
//
// Main thread only; the state must outlive the rail.
class AudioMixerRailView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStripSpacing = 4;
    static constexpr int kRowPadding = 6;
    static constexpr int kMinimumStripHeight = 200;

    explicit AudioMixerRailView(AppState& state, QWidget* parent = nullptr);

    // The strips' content height for a strip area `areaHeight` high.
    static int stripHeight(int areaHeight);
    int currentStripHeight() const { return stripHeight_; }

    // The track strips in row order (the monitor strip is not one of them).
    std::vector<MixerStripView*> strips() const;
    MasterStripView& masterStrip() const { return *master_; }
    OutputSettingsView& outputBar() const { return *output_; }
    // The scrolling part that holds the track strips.
    QScrollArea& stripArea() const { return *area_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildStrips();
    void placeStrips();
    void applyHeight(int h);

    AppState& state_;
    QWidget* stripBox_ = nullptr;
    QScrollArea* area_ = nullptr;
    QWidget* row_ = nullptr;
    QHBoxLayout* rowLayout_ = nullptr;
    QHash<QUuid, MixerStripView*> strips_;
    MasterStripView* master_ = nullptr;
    OutputSettingsView* output_ = nullptr;
    int stripHeight_ = kMinimumStripHeight;
};

} // namespace kb
