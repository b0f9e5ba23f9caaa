#pragma once

#include <QList>
#include <QMetaObject>
#include <QWidget>

namespace kb {

class AudioCaptureEngine;

// The "SOLO" badge at the start of the switcher toolbar: black heavy 9-pixel capitals on
// the yellow, 7 pixels of padding at the sides and 3 above and below, corners rounded by
// 3. It warns that the monitoring mix is not the full program mix: it is shown while at
// least one audio track, armed or not, is soloed, and hidden otherwise, when it takes no
// room in its row. It follows the engine's track list and every listed track's solo
// flag. No click action.
//
// It shows and hides itself, so it belongs inside a parent (alone it would become a
// window). Main thread only. The engine must outlive the indicator.
class SoloIndicator final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTextPixelSize = 9;
    static constexpr int kPaddingX = 7;
    static constexpr int kPaddingY = 3;
    static constexpr double kCornerRadius = 3;

    explicit SoloIndicator(AudioCaptureEngine& engine, QWidget* parent = nullptr);

    static QString text();
    static QString helpText();
    // Whether some listed track is soloed now.
    bool anyTrackSoloed() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void followTracks();
    void refresh();

    AudioCaptureEngine& engine_;
    QList<QMetaObject::Connection> trackConnections_;
};

} // namespace kb
