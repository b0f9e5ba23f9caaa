#pragma once

#include "platform/PixelBuffer.h"
#include "recording/MoviePicture.h"
#include "recording/MovieWriterBackend.h"
#include "recording/MovieWriterSetup.h"
#include "recording/VideoEncodingSettings.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace kb {

class PictureConverter;

// The pictures a movie writer takes onto its queue, in the form they wait there. When the
// writer's backend converts on admission (MovieWriterBackend::convertOnAdmission: for
// encoders whose frames are smaller than BGRA, such as 4:2:0 with 3.1 MB for a 1080p
// picture against 8.3 MB), every picture is converted on the thread that hands it over:
// the waiting picture holds less memory, and the source's buffer goes back to its pool at
// once instead of when the encoder gets to it. Otherwise pictures wait as BGRA and the
// sink converts them.
//
// A picture handed over again (a still image delivers one picture at its rate) waits as
// the frame of its first conversion, shared, and is not converted again; no handle to it
// is kept for that, so it still goes back to its producer at once.
//
// The first picture offered fixes the movie's canvas: `fixedCanvas` when given (the
// program's), else that picture's size. The writer sets its movie up for canvas(), so the
// frames converted here are the ones its encoder takes.
//
// Thread-safe: pictures handed over from several threads are converted one at a time.
class PictureAdmission {
public:
    PictureAdmission(VideoEncodingSettings encoding, MovieWriterBackend::AdmissionConverter makeConverter,
                     std::optional<MovieSize> fixedCanvas = std::nullopt);
    ~PictureAdmission();
    PictureAdmission(const PictureAdmission&) = delete;
    PictureAdmission& operator=(const PictureAdmission&) = delete;

    // The memory `picture` will hold while it waits (its converted frame's, or its own
    // when it waits as BGRA); 0 for none. The first call fixes the canvas.
    std::size_t waitingBytes(const PixelBufferRef& picture);

    // `picture` in the form it waits: converted, or as it is (also when no frame could be
    // had; the sink converts it then, and it holds more than waitingBytes() said).
    MoviePicture admit(const PixelBufferRef& picture);

    // Once the first picture has been offered.
    std::optional<MovieSize> canvas() const;

    // Lets the converter and its frames go (the movie is finished); pictures offered
    // after this wait as BGRA.
    void release();

private:
    void fixCanvas(const PixelBuffer& picture); // mutex_ held

    const VideoEncodingSettings encoding_;
    const MovieWriterBackend::AdmissionConverter makeConverter_;
    const std::optional<MovieSize> fixedCanvas_;

    mutable std::mutex mutex_; // guards the fields below
    std::optional<MovieSize> canvas_;
    std::unique_ptr<PictureConverter> converter_;
    bool released_ = false;
    // The last picture converted, named by its buffer and that buffer's issue (never
    // dereferenced), and what it became.
    const PixelBuffer* lastBuffer_ = nullptr;
    std::uint64_t lastIssue_ = 0;
    MoviePicture lastAdmitted_;
};

} // namespace kb
