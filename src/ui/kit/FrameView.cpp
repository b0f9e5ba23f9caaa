#include "ui/kit/FrameView.h"

#include "ui/kit/PictureFrame.h"

#include <QPainter>

#include <cmath>

namespace kb {

FrameView::Scale FrameView::pictureScale(double viewWidth, double viewHeight, double pictureWidth,
                                         double pictureHeight)
{
    if (!(viewWidth > 0 && viewHeight > 0 && pictureWidth > 0 && pictureHeight > 0))
        return {};
    const float viewAspect = static_cast<float>(viewWidth) / static_cast<float>(viewHeight);
    const float pictureAspect = static_cast<float>(pictureWidth) / static_cast<float>(pictureHeight);
    if (!std::isfinite(viewAspect) || !std::isfinite(pictureAspect))
        return {};
    if (viewAspect >= pictureAspect)
        return {pictureAspect / viewAspect, 1.0f};
    return {1.0f, viewAspect / pictureAspect};
}

QRect FrameView::pictureRect(QSize view, QSize picture)
{
    if (view.isEmpty() || picture.isEmpty())
        return {};
    const Scale scale = pictureScale(view.width(), view.height(), picture.width(), picture.height());
    const int width = qBound(1, qRound(view.width() * double(scale.x)), view.width());
    const int height = qBound(1, qRound(view.height() * double(scale.y)), view.height());
    return {(view.width() - width) / 2, (view.height() - height) / 2, width, height};
}

FrameView::FrameView(std::shared_ptr<FrameStore> store, int preferredFPS, QWidget* parent)
    : QWidget(parent)
    , store_(store ? std::move(store) : std::make_shared<FrameStore>())
    , picture_([this] { update(); })
{
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &FrameView::pullNewestFrame);
    setPreferredFPS(preferredFPS);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

FrameView::~FrameView() = default;

void FrameView::setPreferredFPS(int fps)
{
    fps_ = qMax(1, fps);
    timer_.setInterval(qMax(1, 1000 / fps_));
}

void FrameView::setCornerRadius(double radius)
{
    cornerRadius_ = std::isfinite(radius) ? qMax(0.0, radius) : 0.0;
    // Outside rounded corners the parent shows through.
    setAttribute(Qt::WA_OpaquePaintEvent, cornerRadius_ == 0);
    update();
}

void FrameView::setInnerBorder(const QColor& color, double width)
{
    const double borderWidth = std::isfinite(width) ? qMax(0.0, width) : 0.0;
    // Owners set their border again on every change of the program; only a change repaints.
    if (color == borderColor_ && borderWidth == borderWidth_)
        return;
    borderColor_ = color;
    borderWidth_ = borderWidth;
    update();
}

void FrameView::setEmptyColour(const QColor& color)
{
    const QColor empty = color.isValid() ? color : QColor::fromRgb(kEmptyColour);
    if (empty == emptyColour_)
        return;
    emptyColour_ = empty;
    update();
}

bool FrameView::pullNewestFrame()
{
    if (!takeNewestFrame())
        return false;
    if (scaleHeldFrame(viewPixels()))
        update();
    return true;
}

bool FrameView::isPictureCurrent() const
{
    if (!current_ || !current_->pixelBuffer)
        return true;
    const PixelBuffer& frame = *current_->pixelBuffer;
    if (!PixelBuffer::isValidSize(frame.width(), frame.height()))
        return true;
    const QRect target = pictureRect(viewPixels(), {frame.width(), frame.height()});
    return target.isEmpty() || picture_.shows(serial_, target.size());
}

bool FrameView::takeNewestFrame()
{
    std::optional<VideoFrame> newest = store_->latest();
    // Buffers are never written once in a store, and the one shown is held here, so the
    // same buffer is the same picture.
    const bool same = newest ? current_ && current_->pixelBuffer == newest->pixelBuffer : !current_;
    if (same)
        return false;
    current_ = std::move(newest);
    ++serial_;
    return true;
}

bool FrameView::scaleHeldFrame(QSize pixels)
{
    const PixelBuffer* frame = current_ ? current_->pixelBuffer.get() : nullptr;
    if (!frame || !PixelBuffer::isValidSize(frame->width(), frame->height())) {
        const bool hadPicture = !picture_.image().isNull();
        picture_.clear();
        return hadPicture;
    }
    const QRect target = pictureRect(pixels, {frame->width(), frame->height()});
    if (!target.isEmpty())
        picture_.request(current_->pixelBuffer, serial_, target.size());
    return false;
}

QSize FrameView::viewPixels() const
{
    // The picture is scaled to the device pixels it covers.
    const double ratio = devicePixelRatioF();
    return {qRound(width() * ratio), qRound(height() * ratio)};
}

void FrameView::paintEvent(QPaintEvent*)
{
    takeNewestFrame();
    const double ratio = devicePixelRatioF();
    const QSize pixels = viewPixels();
    scaleHeldFrame(pixels);
    QPainter painter(this);
    const QImage& image = picture_.image();
    // Where the picture belongs now; it differs from the image's size only after a resize
    // whose scale has not landed yet, and QPainter then stretches it without filtering.
    const QRect target = image.isNull() ? QRect() : pictureRect(pixels, picture_.frameSize());
    const QRectF logical(target.x() / ratio, target.y() / ratio, target.width() / ratio, target.height() / ratio);
    frame_.paint(painter, rect(), target.isEmpty() ? QImage() : image, logical,
                 {emptyColour_, cornerRadius_, borderColor_, borderWidth_}, ratio);
    if (!target.isEmpty() && picture_.serial() != lastPaintedSerial_) {
        lastPaintedSerial_ = picture_.serial();
        ++picturesPainted_;
    }
}

void FrameView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    timer_.start();
}

void FrameView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    timer_.stop();
    // A hidden view holds no picture back from its producer's pool; the next paint takes
    // the newest one again. The scaled picture stays, so showing again does not flash grey.
    current_.reset();
    picture_.dropWaiting();
}

void FrameView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    scaleHeldFrame(viewPixels());
}

} // namespace kb
