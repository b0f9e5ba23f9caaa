#pragma once

#include <QAbstractButton>

namespace kb {

// The transport bar's record button, painted: a 30-pixel ring (2 pixels, inside its
// frame) in red at 60 %, holding a solid red 18-pixel dot while idle or a 12-pixel square
// with 2-pixel round corners (stop) while recording. Never disabled; a click is the
// owner's to handle. Main thread only.
class TransportRecordButton final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kRingSize = 30;
    static constexpr double kRingWidth = 2;
    static constexpr double kRingOpacity = 0.6;
    static constexpr int kDotSize = 18;
    static constexpr int kSquareSize = 12;
    static constexpr double kSquareRadius = 2;

    explicit TransportRecordButton(QWidget* parent = nullptr);

    bool isRecording() const { return recording_; }
    // Switches the stop square and the tool tip ("Stop recording (Ctrl+R)" / "Start
    // recording (Ctrl+R)").
    void setRecording(bool recording);

    QSize sizeHint() const override { return {kRingSize, kRingSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool recording_ = false;
};

} // namespace kb
