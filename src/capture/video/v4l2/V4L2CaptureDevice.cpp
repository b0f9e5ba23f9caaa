/*
 * Captures pictures from one V4L2 camera through memory-mapped driver buffers and hands them on as
 * converted pixel buffers. The calls build on each other: open(), configureInput(),
 * configureOutput(), then startStreaming(); close() undoes them all. While streaming, a reader
 * thread waits in poll(), drains the filled buffers, converts the newest and queues the buffers
 * again. stopStreaming() wakes that thread through an eventfd and joins it before the stream is
 * switched off, so the mappings outlive their last use.
 */
#include "capture/video/v4l2/V4L2CaptureDevice.h"

#include "capture/video/v4l2/V4L2Support.h"
#include "log/Log.h"

#include <QFile>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace kb {
namespace {

// A request only: the driver may grant another number, and configureOutput() accepts two or more.
constexpr std::uint32_t kBufferCount = 4;
constexpr int kPollTimeoutMs = 2000;
constexpr double kAssumedFps = 30.0; // a camera that does not say its rate

// Takes the error as an argument because cleanup before the throw can overwrite errno.
[[noreturn]] void throwErrno(int error, const char* what)
{
    throw std::system_error(error, std::generic_category(), what);
}

bool isMotionJpeg(std::uint32_t fourcc)
{
    return fourcc == V4L2_PIX_FMT_MJPEG || fourcc == V4L2_PIX_FMT_JPEG;
}

// Among formats of one size and rate, the cheaper to convert ranks higher; 0: not taken.
int formatRank(std::uint32_t fourcc)
{
    if (fourcc == V4L2_PIX_FMT_YUYV)
        return 3;
    if (fourcc == V4L2_PIX_FMT_NV12)
        return 2;
    return isMotionJpeg(fourcc) ? 1 : 0;
}

// The shortest frame interval the camera offers for a format and size, as a rate.
std::optional<v4l2_fract> fastestInterval(int fd, std::uint32_t fourcc, std::uint32_t width, std::uint32_t height)
{
    std::optional<v4l2_fract> best;
    auto consider = [&](v4l2_fract f) {
        // A zero here would later be a divisor, in this comparison or in configureInput()'s rate.
        if (f.numerator == 0 || f.denominator == 0)
            return;
        // Intervals are seconds per picture, so 1/60 wins over 1/30.
        if (!best || double(f.numerator) / f.denominator < double(best->numerator) / best->denominator)
            best = f;
    };
    // The list normally ends when the driver refuses an index; the bound stops a driver that never
    // does.
    for (std::uint32_t i = 0; i < 64; ++i) {
        v4l2_frmivalenum interval{};
        interval.index = i;
        interval.pixel_format = fourcc;
        interval.width = width;
        interval.height = height;
        if (v4l2::ioctlRetrying(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) < 0)
            break;
        if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            consider(interval.discrete);
        } else {
            // A stepwise or continuous range is described by a single entry, and its minimum is
            // the shortest interval, so there is nothing more to ask.
            consider(interval.stepwise.min);
            break;
        }
    }
    return best;
}

} // namespace

V4L2CaptureDevice::V4L2CaptureDevice(CaptureDeviceInfo info)
    : info_(std::move(info))
{
}

V4L2CaptureDevice::~V4L2CaptureDevice()
{
    close();
}

QString V4L2CaptureDevice::pixelFormatName() const
{
    return v4l2::fourccText(pixelFormat_);
}

std::optional<Error> V4L2CaptureDevice::open()
{
    if (fd_ >= 0)
        return std::nullopt;
    const QByteArray path = QFile::encodeName(info_.path);
    // O_NONBLOCK is what makes VIDIOC_DQBUF fail with EAGAIN once no picture is waiting; without
    // it readLoop()'s inner loop would block there and miss the wake-up.
    const int fd = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, before the logging calls can change errno.
        const int error = errno;
        qCWarning(Log::video, "Kameraet '%s' (%s) kunne ikke åbnes: %s", qUtf8Printable(info_.localizedName),
                  path.constData(), std::generic_category().message(error).c_str());
        return Error{QStringLiteral("V4L2"), error, v4l2::openErrorMessage(info_.localizedName, error)};
    }
    struct stat status {};
    // fd_ is set only after this check, so a path that is not a character device leaves the object
    // closed.
    if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) {
        ::close(fd);
        return Error{QStringLiteral("V4L2"), ENOTTY, v4l2::openErrorMessage(info_.localizedName, ENOTTY)};
    }
    fd_ = fd;
    return std::nullopt;
}

// Tries each convertible format at the wanted size, applies the best one and then reads back what
// the driver really set. The resulting size and rate can therefore differ from the request, and
// later steps use the members, not the arguments.
bool V4L2CaptureDevice::configureInput(int width, int height)
{
    if (fd_ < 0)
        return false;
    v4l2_capability capability{};
    if (v4l2::ioctlRetrying(fd_, VIDIOC_QUERYCAP, &capability) < 0 || !v4l2::isStreamingCapture(capability)) {
        qCWarning(Log::video, "Kameraet '%s' kan ikke optage video", qUtf8Printable(info_.localizedName));
        return false;
    }

    struct Candidate {
        v4l2_format format{};
        std::optional<v4l2_fract> interval;
        bool exactSize = false;
        double rate = 0;
    };
    std::optional<Candidate> best;
    for (std::uint32_t i = 0; i < 256; ++i) {
        v4l2_fmtdesc description{};
        description.index = i;
        description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (v4l2::ioctlRetrying(fd_, VIDIOC_ENUM_FMT, &description) < 0)
            break;
        const std::uint32_t fourcc = description.pixelformat;
        if (formatRank(fourcc) == 0)
            continue;
        Candidate candidate;
        candidate.format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        candidate.format.fmt.pix.width = static_cast<std::uint32_t>(width);
        candidate.format.fmt.pix.height = static_cast<std::uint32_t>(height);
        candidate.format.fmt.pix.pixelformat = fourcc;
        candidate.format.fmt.pix.field = V4L2_FIELD_NONE;
        // The trial changes nothing on the device but writes the nearest supported size into the
        // candidate, and the size and interval checks below use that answer. After ENOTTY the
        // candidate still holds the requested size and so counts as exact.
        if (v4l2::ioctlRetrying(fd_, VIDIOC_TRY_FMT, &candidate.format) < 0) {
            if (errno != ENOTTY)
                continue;
            // Drivers without a trial call are judged by the real one below.
        } else if (candidate.format.fmt.pix.pixelformat != fourcc) {
            // The driver put another pixel format in place of this one, so the answer says nothing
            // about the format being tried.
            continue;
        }
        const auto& pix = candidate.format.fmt.pix;
        candidate.exactSize = int(pix.width) == width && int(pix.height) == height;
        candidate.interval = fastestInterval(fd_, fourcc, pix.width, pix.height);
        if (candidate.interval)
            candidate.rate = double(candidate.interval->denominator) / candidate.interval->numerator;
        // Exact size counts first, then rate, then conversion cost. At equal size, MJPEG at 60
        // beats YUYV at 30, but YUYV at 30 beats MJPEG at 30. Rates within 0.01 count as equal, so
        // 29.995 against 30 is decided by rank. A format without a known interval has rate 0.
        const bool better = !best || candidate.exactSize > best->exactSize
                            || (candidate.exactSize == best->exactSize
                                && (candidate.rate > best->rate + 0.01
                                    || (candidate.rate > best->rate - 0.01
                                        && formatRank(fourcc) > formatRank(best->format.fmt.pix.pixelformat))));
        if (better)
            best = candidate;
    }
    if (!best) {
        qCWarning(Log::video, "Kameraet '%s' tilbyder hverken YUYV, NV12 eller MJPEG", qUtf8Printable(info_.localizedName));
        return false;
    }

    v4l2_format format = best->format;
    // The driver may still adjust the size here, which is accepted if a PixelBuffer can have it; a
    // changed pixel format is not, because the choice was made for that format.
    if (v4l2::ioctlRetrying(fd_, VIDIOC_S_FMT, &format) < 0 || format.fmt.pix.pixelformat != best->format.fmt.pix.pixelformat
        || !PixelBuffer::isValidSize(int(format.fmt.pix.width), int(format.fmt.pix.height))) {
        qCWarning(Log::video, "Kameraet '%s' afviste formatet %s", qUtf8Printable(info_.localizedName),
                  qUtf8Printable(v4l2::fourccText(best->format.fmt.pix.pixelformat)));
        return false;
    }
    pixelFormat_ = format.fmt.pix.pixelformat;
    width_ = int(format.fmt.pix.width);
    height_ = int(format.fmt.pix.height);
    // Motion-JPEG has no rows; NV12's chroma rows have the luma rows' length.
    const std::uint32_t packedLine = static_cast<std::uint32_t>(width_) * (pixelFormat_ == V4L2_PIX_FMT_YUYV ? 2 : 1);
    // The driver's row length may include padding, so it is used when larger than the packed one.
    // At a width of 1280 the result is at least 2560 bytes for YUYV and 1280 for NV12.
    bytesPerLine_ = isMotionJpeg(pixelFormat_) ? 0 : std::max(format.fmt.pix.bytesperline, packedLine);

    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The current parameters are read first, so that setting them changes only the interval, and
    // only on drivers that say they support it.
    if (best->interval && v4l2::ioctlRetrying(fd_, VIDIOC_G_PARM, &parameters) == 0
        && (parameters.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)) {
        parameters.parm.capture.timeperframe = *best->interval;
        v4l2::ioctlRetrying(fd_, VIDIOC_S_PARM, &parameters); // a refusal keeps the driver's rate
    }
    // Read back because the driver may have picked another interval: 1001/30000 gives about 29.97.
    // If it reports none, the rate stays empty and configureOutput() assumes kAssumedFps.
    frameRate_.reset();
    parameters = {};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (v4l2::ioctlRetrying(fd_, VIDIOC_G_PARM, &parameters) == 0) {
        const v4l2_fract& perFrame = parameters.parm.capture.timeperframe;
        if (perFrame.numerator > 0 && perFrame.denominator > 0)
            frameRate_ = double(perFrame.denominator) / perFrame.numerator;
    }
    qCInfo(Log::video, "Kamera '%s': %dx%d %s, %.3f fps", qUtf8Printable(info_.localizedName), width_, height_,
           qUtf8Printable(pixelFormatName()), frameRate_.value_or(0.0));
    return true;
}

// Gets the driver's buffers, maps them and creates the picture pool. It needs the size and format
// from configureInput(); a failure leaves buffers_ empty, which startStreaming() refuses.
bool V4L2CaptureDevice::configureOutput()
{
    if (fd_ < 0 || pixelFormat_ == 0)
        return false;
    // Mappings from an earlier call go first, since a driver can refuse a new request while old
    // buffers are mapped.
    unmapBuffers();
    v4l2_requestbuffers request{};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    // The driver writes the granted number into request.count. With a single buffer it would have
    // none to fill while that one is being converted.
    if (v4l2::ioctlRetrying(fd_, VIDIOC_REQBUFS, &request) < 0 || request.count < 2) {
        qCWarning(Log::video, "Kameraet '%s' gav ingen optagebuffere", qUtf8Printable(info_.localizedName));
        return false;
    }
    for (std::uint32_t i = 0; i < request.count; ++i) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (v4l2::ioctlRetrying(fd_, VIDIOC_QUERYBUF, &buffer) < 0) {
            unmapBuffers();
            return false;
        }
        // The offset is the driver's token for this buffer, to be passed to mmap unchanged.
        void* start = ::mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buffer.m.offset);
        if (start == MAP_FAILED) {
            unmapBuffers();
            return false;
        }
        // Appended in index order, so buffers_[i] is the driver's buffer i; convert() depends on
        // that.
        buffers_.push_back({start, buffer.length});
    }
    pool_ = PixelBufferPool::create(width_, height_, PixelBufferPool::retainedBuffersFor(frameRate_.value_or(kAssumedFps)));
    if (!pool_) {
        unmapBuffers();
        return false;
    }
    return true;
}

// Queues every buffer, switches the stream on and starts the reader thread, on which the handler
// is then called. Failures are thrown, and a call while already streaming does nothing.
void V4L2CaptureDevice::startStreaming(FrameHandler handler)
{
    if (streaming_)
        return;
    if (fd_ < 0 || buffers_.empty() || !pool_)
        throw std::logic_error("camera streamed before it was set up");
    // The driver fills only queued buffers, so all are handed over before the stream starts.
    for (std::uint32_t i = 0; i < buffers_.size(); ++i) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (v4l2::ioctlRetrying(fd_, VIDIOC_QBUF, &buffer) < 0)
            throwErrno(errno, "VIDIOC_QBUF");
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (v4l2::ioctlRetrying(fd_, VIDIOC_STREAMON, &type) < 0)
        throwErrno(errno, "VIDIOC_STREAMON");
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        // Kept before STREAMOFF, which could replace errno.
        const int error = errno;
        v4l2::ioctlRetrying(fd_, VIDIOC_STREAMOFF, &type);
        throwErrno(error, "eventfd");
    }
    streaming_ = true;
    reader_ = std::thread([this, handler = std::move(handler)] { readLoop(handler); });
}

// Must not be called from the frame handler: that runs on the reader thread, which would then try
// to join itself. Calling it again, or before any start, does nothing.
void V4L2CaptureDevice::stopStreaming()
{
    // Also true when the loop has ended by itself, for instance after the camera was lost; the
    // thread still has to be joined.
    if (reader_.joinable()) {
        const std::uint64_t one = 1;
        // Makes the eventfd readable, which ends poll() at once instead of after its timeout.
        [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
        reader_.join();
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
    // The flag is cleared before STREAMOFF, so if that throws, a later call does not try again.
    if (!streaming_.exchange(false) || fd_ < 0)
        return;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (v4l2::ioctlRetrying(fd_, VIDIOC_STREAMOFF, &type) < 0)
        throwErrno(errno, "VIDIOC_STREAMOFF");
}

// Also run by the destructor, from which no exception may escape, so a failed stop is only logged.
// Buffers are released while the descriptor is still open, because the driver's side needs it.
// Clearing pixelFormat_ makes configureOutput() refuse until configureInput() has run again.
void V4L2CaptureDevice::close()
{
    try {
        stopStreaming();
    } catch (const std::exception& e) {
        qCWarning(Log::video, "Kameraet '%s' stoppede ikke rent: %s", qUtf8Printable(info_.localizedName), e.what());
    }
    unmapBuffers();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    pool_.reset();
    pixelFormat_ = 0;
    frameRate_.reset();
}

void V4L2CaptureDevice::unmapBuffers()
{
    for (const auto& buffer : buffers_)
        ::munmap(buffer.start, buffer.length);
    const bool hadBuffers = !buffers_.empty();
    buffers_.clear();
    // A request for zero buffers frees the driver's own memory; it comes after munmap so that no
    // mapping still holds the buffers.
    if (hadBuffers && fd_ >= 0) {
        v4l2_requestbuffers release{};
        release.count = 0;
        release.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        release.memory = V4L2_MEMORY_MMAP;
        v4l2::ioctlRetrying(fd_, VIDIOC_REQBUFS, &release);
    }
}

// Gives a buffer back to the driver, which may refill it at once, so its pixels must not be read
// after this.
void V4L2CaptureDevice::requeue(std::uint32_t index)
{
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = index;
    v4l2::ioctlRetrying(fd_, VIDIOC_QBUF, &buffer);
}

// Copies one driver buffer into a picture from the pool. The result is empty when the pool has
// none to give or the data cannot be converted.
WritablePixelBuffer V4L2CaptureDevice::convert(std::uint32_t index, std::uint32_t bytesUsed)
{
    const MappedBuffer& mapped = buffers_[index];
    // A reported size of 0 is taken as the whole buffer, and a size beyond the mapping is cut to
    // its length.
    const std::size_t size = std::min<std::size_t>(bytesUsed ? bytesUsed : mapped.length, mapped.length);
    WritablePixelBuffer picture = pool_->acquire();
    if (!picture
        || !v4l2::convertPicture(pixelFormat_, static_cast<const std::uint8_t*>(mapped.start), size, bytesPerLine_,
                                 *picture))
        return {};
    return picture;
}

// Runs on the reader thread until it is woken, the camera fails or poll() itself fails. It does
// not clear streaming_, so stopStreaming() still has to be called after it has ended by itself.
void V4L2CaptureDevice::readLoop(const FrameHandler& handler)
{
    // Linux limits thread names to 15 characters, hence the cut; "/dev/video0" gives
    // "v4l2.video0".
    const QByteArray node = QFile::encodeName(info_.path).split('/').last();
    ::pthread_setname_np(::pthread_self(), ("v4l2." + node).left(15).constData());
    // Only the first rejected picture of a stream is logged, so a bad camera does not flood the
    // log.
    int droppedPictures = 0;
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(fds, 2, kPollTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        // The wake-up is tested before the camera's events, so waiting pictures cannot delay a
        // stop.
        if (ready < 0 || (fds[1].revents & POLLIN))
            break;
        // A timeout is no error: a slow camera is simply waited for again.
        if (ready == 0)
            continue;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            qCWarning(Log::video, "Kameraet '%s' leverer ikke flere billeder", qUtf8Printable(info_.localizedName));
            break;
        }
        // Take every picture that is ready; only the newest is converted.
        std::optional<v4l2_buffer> newest;
        bool gone = false;
        for (;;) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            if (v4l2::ioctlRetrying(fd_, VIDIOC_DQBUF, &buffer) < 0) {
                // EAGAIN only means that the queue is empty. After another error, a picture
                // already taken is still delivered below before the loop ends.
                gone = errno != EAGAIN;
                break;
            }
            if (buffer.index >= buffers_.size())
                continue;
            if (buffer.flags & V4L2_BUF_FLAG_ERROR) {
                requeue(buffer.index);
                continue;
            }
            // With three pictures waiting, the first two go back unconverted and the third is
            // kept, which holds the delay down when conversion falls behind.
            if (newest)
                requeue(newest->index);
            newest = buffer;
        }
        if (newest) {
            WritablePixelBuffer picture = convert(newest->index, newest->bytesused);
            // The pixels have been copied by now, so the buffer returns before the handler runs
            // and a slow handler does not keep it from the driver.
            requeue(newest->index);
            if (picture)
                handler(std::move(picture));
            else if (droppedPictures++ == 0)
                qCWarning(Log::video, "Kameraet '%s' sendte et ugyldigt billede; det kasseres",
                          qUtf8Printable(info_.localizedName));
        }
        if (gone) {
            qCWarning(Log::video, "Kameraet '%s' leverer ikke flere billeder", qUtf8Printable(info_.localizedName));
            break;
        }
    }
}

} // namespace kb
