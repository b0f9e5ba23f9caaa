#pragma once

#include "ui/program/RecIndicator.h"

#include <QMetaObject>
#include <QString>
#include <QWidget>

#include <vector>

class QLabel;

namespace kb {

class AppState;
class FrameView;
class PlayerVideoView;
class SessionPlayback;

// The program monitor beside the source grid: the largest 16:9 picture that fits, with a
// caption row under it, both centred in the view with 8 pixels of padding and 4 between.
//
// Live, the picture is the router's program store at 50 frames per second; while the
// recorder records it has a red frame (3 pixels inside the rounded edge, 90 %) and the
// REC badge 10 pixels from its top-left corner, and the caption reads "PROGRAM" in red
// and the program source's name ("–" when none is on program or the id is unknown).
// While a session is loaded for playback the frame is the playback accent at 80 %, the
// caption "PLAYBACK" and the session's name on one line; its movie replaces the live
// picture (and the badge) once the player has it open.
//
// It follows the session player, the recorder, the source list, the program id and the
// program source's name as they change; it keeps no state of its own. The source name
// and the session name are shown as plain text.
//
// Main thread only. The state and the player must outlive the view.
class ProgramView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPadding = 8;
    static constexpr int kSpacing = 4;
    static constexpr int kCaptionPadding = 4;
    static constexpr int kCaptionSpacing = 6;
    static constexpr int kCornerRadius = 6;
    static constexpr int kBorderWidth = 3;
    static constexpr int kBadgeInset = 10;
    static constexpr int kLiveFPS = 50;
    static constexpr double kRecordingBorderOpacity = 0.9;
    static constexpr double kPlaybackBorderOpacity = 0.8;

    // Over the state's own session player.
    explicit ProgramView(AppState& state, QWidget* parent = nullptr);
    // Over another player (tests, the UI fixture); `clock` drives the REC badge (the
    // system clock when empty).
    ProgramView(AppState& state, SessionPlayback& player, RecIndicator::Clock clock = {}, QWidget* parent = nullptr);
    ~ProgramView() override;

    // What is shown now, for tests and the fixture.
    bool isShowingPlayback() const;
    bool isBadgeShown() const;
    const RecIndicator& badge() const { return *badge_; }
    // The picture's rectangle in the view's coordinates.
    QRect pictureRect() const { return pictureRect_; }
    // The frame's colour, transparent when there is none.
    QColor borderColor() const;
    QString captionTitle() const;
    // The full name (the label may show it elided).
    QString captionName() const { return captionName_; }

    // The program source's name, or "–" when none is on program or the id is unknown.
    static QString programSourceName(const AppState& state);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void reconnectSourceNames();
    void layoutContent();

    AppState& state_;
    SessionPlayback& player_;
    QWidget* picture_ = nullptr;
    FrameView* live_ = nullptr;
    PlayerVideoView* playback_ = nullptr;
    RecIndicator* badge_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* name_ = nullptr;
    QString captionName_;
    QRect pictureRect_;
    std::vector<QMetaObject::Connection> nameConnections_;
};

} // namespace kb
