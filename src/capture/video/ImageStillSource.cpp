#include "capture/video/ImageStillSource.h"

#include "capture/video/FrameDrawing.h"
#include "capture/video/GeneratedPictureClock.h"
#include "log/Log.h"
#include "platform/PixelBufferPool.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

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

struct Refusal {
    int code;
    QString message;
    QString detail; // for the log
};

// Opens `path` into `file` only when it is a regular file. The open never waits: a pipe
// given as an image would otherwise block until someone writes to it, and the check is
// made on what was opened, so nothing can be swapped in between.
std::optional<Refusal> openRegularFile(const QString& path, QFile& file)
{
    const QString fileName = QFileInfo(path).fileName();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int number = errno;
        const QString detail = QString::fromLocal8Bit(std::strerror(number));
        if (number == ENOENT || number == ENOTDIR)
            return Refusal{QImageReader::FileNotFoundError, readErrorMessage(QImageReader::FileNotFoundError, fileName),
                           detail};
        return Refusal{QImageReader::DeviceError, readErrorMessage(QImageReader::DeviceError, fileName), detail};
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        if (S_ISDIR(info.st_mode))
            return Refusal{QImageReader::DeviceError,
                           QStringLiteral("\u201c%1\u201d is a folder, not an image file.").arg(fileName),
                           QStringLiteral("en mappe")};
        return Refusal{QImageReader::DeviceError,
                       QStringLiteral("\u201c%1\u201d is not an ordinary file (a pipe or a device), so it cannot be "
                                      "shown as an image.")
                           .arg(fileName),
                       QStringLiteral("ikke en almindelig fil")};
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Refusal{QImageReader::DeviceError, readErrorMessage(QImageReader::DeviceError, fileName),
                       file.errorString()};
    }
    return std::nullopt;
}

// The size to decode a `stored` picture at for a `canvas`: just large enough to cover
// it, so a camera photo of 45 megapixels takes a few megabytes instead of more than the
// reader allows. None when the picture is not larger than needed or a size is unknown.
std::optional<QSize> decodeSize(QSize stored, QSize canvas)
{
    if (stored.isEmpty() || canvas.isEmpty())
        return std::nullopt;
    const double s = std::max(static_cast<double>(canvas.width()) / stored.width(),
                              static_cast<double>(canvas.height()) / stored.height());
    if (s >= 1)
        return std::nullopt;
    return QSize(std::max(1, coverSize(s * stored.width())), std::max(1, coverSize(s * stored.height())));
}

// Whether a picture of `size`, at 32 bits a pixel, is more than the image reader
// allocates.
bool exceedsReaderLimit(QSize size)
{
    const int limitMegabytes = QImageReader::allocationLimit();
    if (size.isEmpty() || limitMegabytes <= 0)
        return false;
    const double bytes = 4.0 * size.width() * size.height();
    return bytes > static_cast<double>(limitMegabytes) * 1024 * 1024;
}

} // namespace

std::shared_ptr<ImageStillSource> ImageStillSource::create(const QString& path, int width, int height, Error* error)
{
    const QString fileName = QFileInfo(path).fileName();
    const auto fail = [&](int code, const QString& message, const QString& detail) {
        qCWarning(Log::video, "Billedet '%s' kunne ikke læses: %s", qUtf8Printable(path), qUtf8Printable(detail));
        if (error)
            *error = Error{kStillDomain, code, message};
        return nullptr;
    };

    QFile file;
    if (auto refused = openRegularFile(path, file))
        return fail(refused->code, refused->message, refused->detail);

    QImageReader reader(&file);
    reader.setAutoTransform(false);
    // Smooth scaling when the reader shrinks the picture.
    reader.setQuality(100);
    const QSize stored = reader.size();
    if (stored.isValid() && qint64(stored.width()) * stored.height() > kMaxPixels) {
        return fail(QImageReader::InvalidDataError,
                    QStringLiteral("The image file \u201c%1\u201d is too large to show (%2 \u00d7 %3 pixels; at most "
                                   "%4 megapixels).")
                        .arg(fileName)
                        .arg(stored.width())
                        .arg(stored.height())
                        .arg(kMaxPixels / 1'000'000),
                    QStringLiteral("%1 × %2 billedpunkter").arg(stored.width()).arg(stored.height()));
    }
    // What the reader allocates: about the smaller size for JPEG, which decodes straight
    // to a fraction of its size; the whole picture for other formats, which are shrunk
    // only after decoding.
    QSize allocated = stored;
    if (const auto decoded = decodeSize(stored, QSize(width, height))) {
        reader.setScaledSize(*decoded);
        if (reader.format() == "jpeg")
            allocated = *decoded;
    }
    QImage image = reader.read();
    if (image.isNull()) {
        if (exceedsReaderLimit(allocated)) {
            return fail(static_cast<int>(reader.error()),
                        QStringLiteral("The image file \u201c%1\u201d is too large to open (%2 \u00d7 %3 pixels).")
                            .arg(fileName)
                            .arg(stored.width())
                            .arg(stored.height()),
                        reader.errorString());
        }
        return fail(static_cast<int>(reader.error()), readErrorMessage(reader.error(), fileName), reader.errorString());
    }
    const QSize imageSize = stored.isValid() ? stored : image.size();
    return std::shared_ptr<ImageStillSource>(
        new ImageStillSource(std::move(image), imageSize, QFileInfo(path).completeBaseName(), width, height));
}

ImageStillSource::ImageStillSource(QImage image, QSize imageSize, QString displayName, int width, int height)
    : displayName_(std::move(displayName))
    , width_(width)
    , height_(height)
    , imageSize_(imageSize)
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
        timer_ = GeneratedPictureClock::makeTimer(queue_, kFramesPerSecond,
                                                  [this](double hostSeconds) { tick(hostSeconds); });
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

void ImageStillSource::tick(double hostSeconds)
{
    if (!picture_) {
        WritablePixelBuffer rendered = render(image_, width_, height_);
        if (!rendered)
            return; // the next tick tries again
        picture_ = std::move(rendered);
        image_ = QImage(); // the decoded file is no longer needed
    }
    deliverFrame(VideoFrame{picture_, hostSeconds});
}

} // namespace kb
