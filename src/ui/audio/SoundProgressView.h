#pragma once

#include "capture/audio/SoundboardRenderer.h"

#include <QColor>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <optional>

namespace kb {

// The playing sound's progress in its sound-list row: a 3-pixel capsule bar (white at
// 12 %, the played part in the accent, at least 2 pixels) and the time left
// (soundRemainingLabel) in 9-pixel mono digits. Redraws once a second from the
// renderer's snapshot; a snapshot of another sound counts as none.
//
// Main thread only; the renderer must outlive the view (its snapshot is taken under its
// own lock).
class SoundProgressView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTickMs = 1000;
    static constexpr int kHeight = 8;
    static constexpr int kBarHeight = 3;
    static constexpr int kSpacing = 6;
    static constexpr double kTextSize = 9;

    SoundProgressView(const QUuid& soundID, QColor accent, const SoundboardRenderer& renderer,
                      QWidget* parent = nullptr);

    // 0 without a snapshot; else position / length (a rate of 1 or less counts as 1),
    // at most 1; 0 for an empty clip.
    static double fraction(const std::optional<SoundboardRenderer::PlayingSnapshot>& snapshot);

    // The snapshot as the view uses it: none unless it is of this view's sound.
    std::optional<SoundboardRenderer::PlayingSnapshot> snapshot() const;
    QString remainingText() const { return remaining_; }
    double shownFraction() const { return fraction_; }
    // Reads the renderer again and repaints (the timer's work).
    void tick();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QUuid soundID_;
    const QColor accent_;
    const SoundboardRenderer& renderer_;
    QTimer timer_;
    double fraction_ = 0;
    QString remaining_;
};

} // namespace kb
