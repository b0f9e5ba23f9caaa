#pragma once

#include "capture/audio/SoundboardSound.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace kb {

class GainTrimPopup;
class SoundboardEngine;
class SoundProgressView;
class SymbolButton;
class UiPrompts;

// One sound of the soundboard's sound list, 28 pixels high: play/stop, the name (a
// frameless field; every edit renames the sound, Return ends the editing, Escape puts back
// the name it began with; a long name shows its start and "…"), the progress bar while
// this sound plays, "File missing" for a sound whose file could not be decoded, the loop
// switch, the gain ("+1.5 dB", opening the trim popup) and the length. Lit in the accent
// at 18 % while it plays. Its context menu: "Loop", "Trim…", "Locate…" (missing file
// only), "Remove Sound". A press on the row's free space drags it to another place in the
// list.
//
// The host keeps the row for its sound's life and hands it each new copy of the sound
// (setSound) and whether it plays. Names and errors are plain text. Main thread only;
// the engine and the prompts must outlive the row.
class SoundRowView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 28;
    static constexpr int kPaddingX = 4;
    static constexpr int kSpacing = 6;
    static constexpr int kPlaySymbolSize = 15;
    static constexpr int kDurationWidth = 36;
    static constexpr double kCornerRadius = 4;
    static constexpr double kPlayingFillOpacity = 0.18;
    // The drag's payload: the sound's id as text.
    static constexpr const char* kDragMimeType = "application/x-kestrelbloom-sound";

    SoundRowView(SoundboardEngine& engine, UiPrompts& prompts, SoundboardSound sound, QColor accent,
                 QWidget* parent = nullptr);

    const SoundboardSound& sound() const { return sound_; }
    void setSound(SoundboardSound sound);
    bool isPlaying() const { return playing_; }
    void setPlaying(bool playing);

    // "m:ss" of the length rounded to whole seconds (minutes not wrapped) for an
    // available sound with a length; "–:––" otherwise.
    static QString durationLabel(const SoundboardSound& sound);
    // "%+.1f dB".
    static QString gainText(double gainDB);
    // Primary for a gain other than 0, secondary at 0.
    static QColor gainColor(double gainDB);

    SymbolButton& playButton() const { return *play_; }
    QLineEdit& nameField() const { return *name_; }
    SymbolButton& loopButton() const { return *loop_; }
    QToolButton& gainButton() const { return *gain_; }
    QLabel& durationText() const { return *duration_; }
    QLabel& missingText() const { return *missing_; }
    // Null unless the sound plays.
    SoundProgressView* progress() const { return progress_; }
    // The open trim popup, if any.
    GainTrimPopup* trimPopup() const { return trim_; }
    void showTrim();
    std::unique_ptr<QMenu> makeContextMenu();
    // Opens the "Locate Sound" chooser (audio files, one); the answer points the sound at it.
    void presentLocatePanel();

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void refresh();
    void triggerSound();

    SoundboardEngine& engine_;
    UiPrompts& prompts_;
    SoundboardSound sound_;
    const QColor accent_;
    bool playing_ = false;
    QPoint pressPoint_;
    bool pressed_ = false;
    SymbolButton* play_ = nullptr;
    QLineEdit* name_ = nullptr;
    QWidget* column_ = nullptr;
    SoundProgressView* progress_ = nullptr;
    QLabel* missing_ = nullptr;
    SymbolButton* loop_ = nullptr;
    QToolButton* gain_ = nullptr;
    QLabel* duration_ = nullptr;
    QPointer<GainTrimPopup> trim_;
};

} // namespace kb
