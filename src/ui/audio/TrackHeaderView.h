#pragma once

#include "ui/audio/TrackInputMenu.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QMenu;
class QToolButton;

namespace kb {

class AudioTrack;
class SoundListToggle;
class SymbolButton;
class TrackMeterView;

// The left cell of a track's row in the audio timeline: the arm button, the track's name
// as a frameless field (every edit renames the track; Return ends the editing, Escape puts
// back the name it began with; a long name shows its start and "…"), the input menu (or,
// for the soundboard track, the "Sounds" button), and a 5-pixel level meter at the right;
// the track's colour as a 3-pixel bar on the left. Its context menu, anywhere on the
// header including the name, recolours the track, restarts the audio engine or removes the
// track. An unarmed track's header is drawn at 60 %.
//
// While `locked` (a recording runs) the arm button, the input menu, "Restart Audio
// Engine" and "Remove Track" are off; renaming, recolouring and the sound list still
// work.
//
// Main thread only. Holds the track for its own life and edits it through its setters;
// the two actions that need the engine or the track list come from the host.
class TrackHeaderView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSidePadding = 10;
    static constexpr int kSpacing = 6;
    static constexpr int kColumnSpacing = 3;
    // How far in from its edge a frameless line edit draws its text.
    static constexpr int kFieldTextInset = 2;
    static constexpr int kMeterWidth = 5;
    static constexpr int kMeterPadding = 4;
    static constexpr int kColorBarWidth = 3;
    static constexpr double kUnarmedOpacity = 0.6;

    // The sound list's open state of the soundboard track, read and written by the header.
    struct Expansion {
        std::function<bool()> get;
        std::function<void(bool)> set;
    };
    struct Setup {
        TrackInputMenu::Sources sources;
        bool locked = false;
        std::function<void()> onRemove;
        std::function<void()> onRestartEngine;
        // Present only for the soundboard track.
        std::optional<Expansion> soundboardExpansion;
    };

    TrackHeaderView(std::shared_ptr<AudioTrack> track, Setup setup, QWidget* parent = nullptr);

    const std::shared_ptr<AudioTrack>& track() const { return track_; }
    void setSources(TrackInputMenu::Sources sources);
    void setLocked(bool locked);
    bool isLocked() const { return setup_.locked; }
    // Reads the track's placement and the sound list's state again. The header follows
    // the track's input and its placement by the engine itself; the host calls this when
    // the sound list opens elsewhere.
    void refresh();

    QString inputLabel() const;
    bool inputValid() const;
    double opacity() const;

    SymbolButton& armButton() const { return *arm_; }
    QLineEdit& nameField() const { return *name_; }
    // The input menu's button; null for the soundboard track.
    QToolButton* inputButton() const { return input_; }
    // The input menu as it opens now (rebuilt from the track and the sources).
    QMenu& inputMenu();
    SoundListToggle* soundsButton() const { return sounds_; }
    TrackMeterView& meter() const { return *meter_; }
    std::unique_ptr<QMenu> makeContextMenu();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QWidget* buildInputRow();
    void refreshArm();
    void refreshLook();

    const std::shared_ptr<AudioTrack> track_;
    Setup setup_;
    SymbolButton* arm_ = nullptr;
    QLineEdit* name_ = nullptr;
    QWidget* column_ = nullptr;
    QToolButton* input_ = nullptr;
    QMenu* menu_ = nullptr;
    SoundListToggle* sounds_ = nullptr;
    TrackMeterView* meter_ = nullptr;
};

} // namespace kb
