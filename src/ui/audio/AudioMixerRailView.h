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

// The right half of the audio pane: the "AUDIO MIXER" header, a horizontally scrolling
// row of one strip per track in the engine's track order followed by the monitor strip,
// and the output bar. The strips' content height follows the row's room: h = max(200,
// height - 12); a strip keeps its place (and its widgets) while its track stays.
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

    // The track strips in row order.
    std::vector<MixerStripView*> strips() const;
    MasterStripView& masterStrip() const { return *master_; }
    OutputSettingsView& outputBar() const { return *output_; }
    QScrollArea& stripArea() const { return *area_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildStrips();
    void applyHeight();

    AppState& state_;
    QScrollArea* area_ = nullptr;
    QWidget* row_ = nullptr;
    QHBoxLayout* rowLayout_ = nullptr;
    QHash<QUuid, MixerStripView*> strips_;
    MasterStripView* master_ = nullptr;
    OutputSettingsView* output_ = nullptr;
    int stripHeight_ = kMinimumStripHeight;
};

} // namespace kb
