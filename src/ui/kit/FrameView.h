#pragma once

#include "capture/video/FrameStore.h"
#include "ui/kit/AsyncScaledPicture.h"
#include "ui/kit/PictureFrame.h"

#include <QColor>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

namespace kb {

// Every live picture on screen: shows the newest frame of one FrameStore, fitted into the
// view with its aspect kept and the rest dark grey (13, 13, 13); with no picture the
// whole view is that grey. Nothing pushes frames here: while the view is visible a
// precise timer at 1000 / preferredFPS ms copies the store's newest frame (under the
// store's lock, nothing more) when it is another frame than the one held. A paint also
// takes the newest frame. A hidden view neither ticks nor holds a frame back from its
// producer.
//
// Pictures are scaled to the size shown off the main thread (AsyncScaledPicture): a new
// frame or a new size asks for a scale, and the view repaints when it lands. A paint only
// draws the newest scaled picture, so the main thread never scales; after a resize, until
// the new scale lands, it draws the picture it has into the new place unfiltered, and
// while a new frame is being scaled it draws the one before. No frame allocates picture
// memory. Alpha is ignored: pictures are shown opaque.
//
// The store is fixed for the view's life (a view of another store is a new view); the
// rate may change at any time and applies at once. Optionally the view has rounded
// corners (outside them the parent shows) and a border drawn inside its edge.
//
// Main thread only; the store is written from any thread. A view may be deleted while a
// scale for it runs.
class FrameView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int preferredFPS READ preferredFPS WRITE setPreferredFPS)

public:
    // The grey of the bars and of an empty view.
    static constexpr QRgb kEmptyColour = 0xFF0D0D0D;

    // How much of the view's width and height the picture takes (1 on the side it fills).
    struct Scale {
        float x = 1;
        float y = 1;
    };
    // The fit of a picture into a view, worked out in single precision from the two
    // aspect ratios: a view as wide as the picture or wider gets bars left and right,
    // a narrower one above and below. Sizes that are not positive give (1, 1).
    static Scale pictureScale(double viewWidth, double viewHeight, double pictureWidth, double pictureHeight);
    // Where the picture lies in a view of `view` pixels: the scaled size rounded to whole
    // pixels, centred (an odd leftover pixel goes to the right or bottom bar).
    static QRect pictureRect(QSize view, QSize picture);

    FrameView(std::shared_ptr<FrameStore> store, int preferredFPS, QWidget* parent = nullptr);
    ~FrameView() override;

    const std::shared_ptr<FrameStore>& frameStore() const { return store_; }
    int preferredFPS() const { return fps_; }
    // Frames per second, at least 1; restarts a running timer at the new interval.
    void setPreferredFPS(int fps);
    // Milliseconds between ticks: 1000 / preferredFPS, at least 1.
    int tickIntervalMs() const { return timer_.interval(); }
    bool isTicking() const { return timer_.isActive(); }

    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    // A border of `width` pixels inside the edge (following the corners); width 0 or an
    // invalid colour: none.
    void setInnerBorder(const QColor& color, double width);
    // The colour of the bars and of an empty view (kEmptyColour unless set).
    void setEmptyColour(const QColor& color);

    // A tick's work: takes the store's newest frame and, when it is another frame than the
    // one held, asks for it to be scaled (the view repaints when it lands). True when it was.
    bool pullNewestFrame();
    // True when a paint draws the frame the view holds at the size shown, or the view holds
    // nothing to draw, with no scale on its way: what a grab of settled pictures waits for.
    bool isPictureCurrent() const;

    // Paints that drew another picture than the paint before them: the pictures this view
    // has actually shown (for diagnostics and benchmarks, beside the store's framesStored()).
    // A frame replaced before its scale landed was never shown and does not count.
    std::uint64_t picturesPainted() const { return picturesPainted_; }

    QSize sizeHint() const override { return {320, 180}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool takeNewestFrame();
    // Asks for the held frame fitted into a view of `pixels` device pixels; forgets the
    // picture when the view holds no frame that can be drawn. True when that took a
    // picture away.
    bool scaleHeldFrame(QSize pixels);
    QSize viewPixels() const;

    const std::shared_ptr<FrameStore> store_;
    int fps_ = 1;
    QTimer timer_;
    std::optional<VideoFrame> current_;
    // Names current_'s frame for the scaler: another frame, another serial.
    std::uint64_t serial_ = 0;
    AsyncScaledPicture picture_;
    PictureFrame frame_;
    double cornerRadius_ = 0;
    QColor emptyColour_ = QColor::fromRgb(kEmptyColour);
    QColor borderColor_;
    double borderWidth_ = 0;
    // The serial of the picture the last paint drew, to count the pictures painted.
    std::uint64_t lastPaintedSerial_ = 0;
    std::uint64_t picturesPainted_ = 0;
};

} // namespace kb
