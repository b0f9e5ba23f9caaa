/*
 * Turns each picture offered to a movie writer into the handle that waits on its queue. Whichever
 * of waitingBytes and admit sees a picture first fixes the canvas and builds the converter, and
 * release ends conversion for good. One mutex covers the canvas, the converter and the last
 * result.
 */
#include "recording/PictureAdmission.h"

#include "recording/PictureConverter.h"

#include <utility>

namespace kb {

PictureAdmission::PictureAdmission(VideoEncodingSettings encoding, MovieWriterBackend::AdmissionConverter makeConverter,
                                   std::optional<MovieSize> fixedCanvas)
    : encoding_(std::move(encoding))
    , makeConverter_(std::move(makeConverter))
    , fixedCanvas_(fixedCanvas)
{
}

PictureAdmission::~PictureAdmission() = default;

void PictureAdmission::fixCanvas(const PixelBuffer& picture)
{
    if (canvas_)
        return;
    canvas_ = fixedCanvas_.value_or(MovieSize{picture.width(), picture.height()});
    // A first picture that comes after release still fixes the canvas but gets no converter.
    if (makeConverter_ && !released_)
        converter_ = makeConverter_(encoding_.videoOutputSettings(canvas_->width, canvas_->height), *canvas_);
}

std::size_t PictureAdmission::waitingBytes(const PixelBufferRef& picture)
{
    if (!picture)
        return 0;
    std::lock_guard lock(mutex_);
    fixCanvas(*picture);
    return converter_ ? converter_->frameBytes() : picture->byteCount();
}

MoviePicture PictureAdmission::admit(const PixelBufferRef& picture)
{
    if (!picture)
        return {};
    std::lock_guard lock(mutex_);
    fixCanvas(*picture);
    if (!converter_)
        return MoviePicture(picture);
    if (lastAdmitted_ && picture.get() == lastBuffer_ && picture->issue() == lastIssue_)
        return lastAdmitted_;
    ffmpeg::FramePtr frame = converter_->convert(*picture);
    if (!frame)
        return MoviePicture(picture);
    // Stored only after a successful conversion, so a picture that could not be converted is tried
    // again when it returns.
    lastBuffer_ = picture.get();
    lastIssue_ = picture->issue();
    lastAdmitted_ = MoviePicture(frame.release(), picture->width(), picture->height());
    return lastAdmitted_;
}

std::optional<MovieSize> PictureAdmission::canvas() const
{
    std::lock_guard lock(mutex_);
    return canvas_;
}

void PictureAdmission::release()
{
    // Declared outside the locked scope: the converter is destroyed after the mutex is free, and
    // threads handing over pictures do not wait for it.
    std::unique_ptr<PictureConverter> converter;
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        converter = std::move(converter_);
        lastAdmitted_ = {};
    }
}

} // namespace kb
