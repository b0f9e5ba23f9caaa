#pragma once

#include "capture/video/VideoSource.h"
#include "platform/RepeatingTimer.h"
#include "platform/SerialQueue.h"

#include <QImage>
#include <QRectF>
#include <QSize>

#include <memory>

namespace kb {

// One image file shown as a live source (a title card, a logo, a guest's photo): the
// image covers the whole picture (aspect kept, the overhang cut off equally on both
// sides, black behind transparent parts) and is delivered 25 times a second on the
// source's own queue "imagestill". Orientation metadata is ignored: the file's pixels are
// shown as stored.
//
// The picture is rendered once, on the queue at the first tick, and that same read-only
// buffer is handed over every time, each stamped with the time its slot was due
// (GeneratedPictureClock).
class ImageStillSource final : public VideoSource {
public:
    static constexpr double kFramesPerSecond = 25.0;
    // Larger pictures are refused from the file's header, before anything is decoded:
    // decoding one would take seconds and gigabytes, for a 1280 × 720 picture.
    static constexpr qint64 kMaxPixels = 100'000'000;

    // Reads the first image of the file, decoded no larger than needed to cover width ×
    // height (a large photo is shrunk while it is read). Null, with `error` (when given)
    // set to domain "ImageStillSource" and a user-readable message, when the path is no
    // regular file (a folder, a pipe or a device: refused at once, never waited on), the
    // file cannot be opened, holds more than kMaxPixels or is otherwise too large to
    // decode, or holds no image this computer can decode. Blocking file work and decoding
    // (seconds for a large photo): call it off the main thread.
    static std::shared_ptr<ImageStillSource> create(const QString& path, int width, int height,
                                                    Error* error = nullptr);
    ~ImageStillSource() override;

    // The file's name without its extension ("Logo.png" gives "Logo").
    QString displayName() const override { return displayName_; }
    VideoSourceKind kind() const override { return VideoSourceKind::testPattern; }
    std::optional<double> nominalFPS() const override { return kFramesPerSecond; }

    // Fails with domain "ImageStillSource", the pixel-buffer status as code and "Could not
    // create pixel buffer pool" when the picture size is not usable. Reports active.
    std::optional<Error> start() override;
    // No tick runs and no picture is delivered after it returns.
    void stop() override;

    int width() const { return width_; }
    int height() const { return height_; }
    // The picture's size as stored in the file.
    QSize imageSize() const { return imageSize_; }

    // Where an image of `image` size lands in a `canvas`: scaled by max(W/w, H/h) and
    // centred, so it covers the canvas.
    static QRectF fillRect(QSize image, QSize canvas);
    // The picture of `image` filled into width × height over opaque black, or null.
    static WritablePixelBuffer render(const QImage& image, int width, int height);

private:
    ImageStillSource(QImage image, QSize imageSize, QString displayName, int width, int height);
    void tick(double hostSeconds); // on queue_, for the slot due at hostSeconds

    const QString displayName_;
    const int width_;
    const int height_;
    const QSize imageSize_;
    // Touched only on queue_: the decoded image until the picture is rendered, then the
    // picture; the timer while running.
    QImage image_;
    PixelBufferRef picture_;
    std::unique_ptr<RepeatingTimer> timer_;
    SerialQueue queue_; // last: destroyed first, while the fields above still exist
};

} // namespace kb
