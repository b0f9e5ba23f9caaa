#pragma once

#include <QWidget>

#include <vector>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QToolButton;

namespace kb {

class AppState;
class MarkerButton;

// The tool bar at the top of the audio timeline: the "Add Track" menu, a separator,
// "Markers:" and one button per marker preset in a sideways-scrolling row without
// scroll bars (enabled only while recording; each drops its preset into the running
// recording), and at the right, while recording with at least one marker, "%1 markers
// set". The buttons are rebuilt when the presets change. With no scroll bar to drag, the
// mouse wheel anywhere over the bar (either direction) moves the markers sideways.
//
// The shortcut hints name the menu commands' keys; the bar binds none. Main thread only;
// the state must outlive the bar.
class MarkerBarView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 8;
    static constexpr int kSeparatorHeight = 16;
    static constexpr int kHintedPresets = 9;

    explicit MarkerBarView(AppState& state, QWidget* parent = nullptr);

    // "Ctrl+1" … "Ctrl+9" for the positions 0 … 8; empty beyond.
    static QString shortcutHint(int position);

    QToolButton& addTrackButton() const { return *addTrack_; }
    std::vector<MarkerButton*> markerButtons() const;
    QLabel& countLabel() const { return *count_; }
    QScrollArea& markerArea() const { return *area_; }

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void rebuildButtons();
    void refresh();

    AppState& state_;
    QToolButton* addTrack_ = nullptr;
    QScrollArea* area_ = nullptr;
    QWidget* row_ = nullptr;
    QHBoxLayout* rowLayout_ = nullptr;
    QLabel* count_ = nullptr;
};

} // namespace kb
