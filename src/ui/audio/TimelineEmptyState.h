#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace kb {

class AppState;

// The audio timeline without tracks: the struck-through waveform, "No audio tracks", the
// engine's error (or "Add tracks and assign inputs from your audio interface.") and the
// "Add Track" menu (off while recording), centred. Main thread only; the state must
// outlive the view.
class TimelineEmptyState final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSymbolSize = 28;

    explicit TimelineEmptyState(AppState& state, QWidget* parent = nullptr);

    // The engine's error when it has one, else the hint.
    static QString description(const QString& engineError);

    QLabel& title() const { return *title_; }
    QLabel& descriptionText() const { return *description_; }
    QToolButton& addTrackButton() const { return *addTrack_; }

private:
    void refresh();

    AppState& state_;
    QLabel* title_ = nullptr;
    QLabel* description_ = nullptr;
    QToolButton* addTrack_ = nullptr;
};

} // namespace kb
