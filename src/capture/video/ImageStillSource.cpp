#include "capture/video/ImageStillSource.h"

#include "capture/video/FrameDrawing.h"
#include "diagnostics/Log.h"
#include "platform/HostClock.h"
#include "platform/PixelBufferPool.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kb {
namespace {

const QString kStillDomain = QStringLiteral("ImageStillSource");

QString readErrorMessage(QImageReader::ImageReaderError error, const QString& fileName)
{
    switch (error) {
    case QImageReader::FileNotFoundError:
        return QStringLiteral("The image file \u201c%1\u201d was not found.").arg(fileName);
    case QImageReader::DeviceError:
        return QStringLiteral("The image file \u201c%1\u201d could not be opened.").arg(fileName);
    case QImageReader::UnsupportedFormatError:
        return QStringLiteral("\u201c%1\u201d is not an image file this computer can read.").arg(fileName);
    case QImageReader::InvalidDataError:
    case QImageReader::UnknownError:
        break;
    }
    return QStringLiteral("The image file \u201c%1\u201d is damaged or incomplete.").arg(fileName);
}

// A size a hair above a whole number (from floating-point scale factors) must not grow
// the scaled image by a pixel.
int coverSize(double exact)
{
    return static_cast<int>(std::ceil(exact - 1e-6));
}

} // namespace

std::shared_ptr<ImageStillSource> ImageStillSource::create(const QString& path, int width, int height, Error* error)
{
    const QFileInfo file(path);
    QImageReader reader(path);
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull()) {
        const QString message = readErrorMessage(reader.error(), file.fileName());
        qCWarning(Log::video, "Billedet '%s' kunne ikke læses: %s", qUtf8Printable(path),
                  qUtf8Printable(reader.errorString()));
        if (error)
            *error = Error{kStillDomain, static_cast<int>(reader.error()), message};
        return nullptr;
    }
    return std::shared_ptr<ImageStillSource>(
        new ImageStillSource(std::move(image), file.completeBaseName(), width, height));
}

ImageStillSource::ImageStillSource(QImage image, QString displayName, int width, int height)
    : displayName_(std::move(displayName))
    , width_(width)
    , height_(height)
    , imageSize_(image.size())
    , image_(std::move(image))
    , queue_("imagestill", SerialQueue::Priority::userInitiated)
{
}

ImageStillSource::~ImageStillSource()
{
    stop();
}

std::optional<Error> ImageStillSource::start()
{
    stop();
    if (!PixelBuffer::isValidSize(width_, height_))
        return Error{kStillDomain, kPixelBufferInvalidSize, QStringLiteral("Could not create pixel buffer pool")};
    queue_.sync([this] {
        timer_ = std::make_unique<RepeatingTimer>(queue_, RepeatingTimer::intervalForRate(kFramesPerSecond),
                                                  [this] { tick(); });
        timer_->start();
    });
    reportSignalState(VideoSignalState::active());
    return std::nullopt;
}

void ImageStillSource::stop()
{
    queue_.sync([this] { timer_.reset(); });
}

QRectF ImageStillSource::fillRect(QSize image, QSize canvas)
{
    if (image.isEmpty() || canvas.isEmpty())
        return {};
    const double s = std::max(static_cast<double>(canvas.width()) / image.width(),
                              static_cast<double>(canvas.height()) / image.height());
    const double w = s * image.width();
    const double h = s * image.height();
    return {(canvas.width() - w) / 2.0, (canvas.height() - h) / 2.0, w, h};
}

WritablePixelBuffer ImageStillSource::render(const QImage& image, int width, int height)
{
    WritablePixelBuffer buffer = PixelBuffer::create(width, height);
    if (!buffer || image.isNull())
        return {};
    buffer->fill(0xFF000000u);
    const QRectF target = fillRect(image.size(), QSize(width, height));
    // Scaling the whole image first averages every source pixel (a painter's transform
    // would only sample them), which matters for large photos shrunk to a video frame.
    const QImage scaled = image.scaled(coverSize(target.width()), coverSize(target.height()), Qt::IgnoreAspectRatio,
                                       Qt::SmoothTransformation);
    if (scaled.isNull())
        return {};
    QImage canvas = FrameDrawing::imageOver(*buffer);
    QPainter painter(&canvas);
    if (!painter.isActive())
        return {};
    painter.drawImage(QPointF(std::round((width - scaled.width()) / 2.0), std::round((height - scaled.height()) / 2.0)),
                      scaled);
    return buffer;
}

void ImageStillSource::tick()
{
    if (!picture_) {
        WritablePixelBuffer rendered = render(image_, width_, height_);
        if (!rendered)
            return; // the next tick tries again
        picture_ = std::move(rendered);
        image_ = QImage(); // the decoded file is no longer needed
    }
    deliverFrame(VideoFrame{picture_, HostClock::now()});
}

} // namespace kb
