#pragma once

#include <QAbstractButton>

namespace kb {

// The session browser's large red record button, as wide as it is laid out: while idle
// "New Recording" with "record.circle", outlined in red on a faint red face with red
// text; while recording "Stop Recording" with "stop.fill", filled red with white text.
// The browser sets the face; a click toggles the recording there. Never disabled.
//
// Main thread only.
class RecordButton final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 32;
    static constexpr double kRadius = 6;
    static constexpr int kSymbolSize = 15;
    static constexpr int kGap = 6;

    explicit RecordButton(QWidget* parent = nullptr);

    bool isFilled() const { return filled_; }
    // The face for a running recording (true) or for idle (false).
    void setRecording(bool recording);
    const QString& symbol() const { return symbol_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool filled_ = false;
    bool hovered_ = false;
    QString symbol_;
};

} // namespace kb
