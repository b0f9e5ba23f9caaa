/*
 * Sends finished pictures out through one NDI send instance. start() looks up the runtime's send
 * functions and creates the instance, sendPixelBuffer() wraps a picture in a frame record and
 * passes it on, and stop() destroys the instance. The mutex guards the instance and its function
 * pointers, so a send finds either a live instance or none.
 */
#include "capture/video/ndi/NDISender.h"

#include "capture/video/ndi/NDIRuntime.h"
#include "log/Log.h"

#include <cmath>
#include <limits>

namespace kb {

using Op = NDIRuntime::Operation;

NDISender::NDISender(QString name, NDIRuntime* runtime)
    : name_(std::move(name)), runtime_(runtime ? *runtime : NDIRuntime::shared())
{
}

bool NDISender::isActive() const
{
    std::lock_guard lock(mutex_);
    return instance_ != nullptr;
}

bool NDISender::start()
{
    std::lock_guard lock(mutex_);
    if (instance_)
        return true;
    if (!runtime_.available())
        return false;
    const auto create = runtime_.operation<ndi::SendCreateFn>(Op::sendCreate);
    destroy_ = runtime_.operation<ndi::SendDestroyFn>(Op::sendDestroy);
    sendVideo_ = runtime_.operation<ndi::SendSendVideoV2Fn>(Op::sendSendVideoV2);
    // A failed lookup can leave one of the two members set; they are called only when instance_ is
    // non-null.
    if (!create || !destroy_ || !sendVideo_) {
        qCWarning(Log::ndi, "NDI send-symboler mangler i libndi.so.5");
        return false;
    }
    // Kept in a local because settings.name points into its bytes while create() runs.
    const QByteArray name = name_.toUtf8();
    ndi::SendCreate settings;
    settings.name = name.constData();
    settings.groups = nullptr;
    settings.clockVideo = true;
    settings.clockAudio = false;
    instance_ = create(&settings);
    if (!instance_) {
        qCWarning(Log::ndi, "NDI send_create fejlede for '%s'", name.constData());
        return false;
    }
    qCInfo(Log::ndi, "NDI-output startet: '%s'", name.constData());
    return true;
}

void NDISender::stop()
{
    std::lock_guard lock(mutex_);
    if (!instance_)
        return;
    destroy_(instance_);
    instance_ = nullptr;
    qCInfo(Log::ndi, "NDI-output stoppet: '%s'", qUtf8Printable(name_));
}

NDISender::Rate NDISender::rateFor(double fps)
{
    // The negated test also catches NaN; the upper bound keeps the rounded product within int.
    if (!(fps > 0) || !std::isfinite(fps) || fps * 1000.0 > std::numeric_limits<int>::max())
        return {};
    // 29.97 becomes 29970/1000, and 30 becomes 30000/1000.
    return {static_cast<int>(std::lround(fps * 1000.0)), 1000};
}

void NDISender::sendPixelBuffer(const PixelBufferRef& buffer, double fps)
{
    if (!buffer)
        return;
    const Rate rate = rateFor(fps);
    ndi::VideoFrameV2 frame;
    frame.xres = buffer->width();
    frame.yres = buffer->height();
    frame.fourCC = ndi::kFourCCBGRA;
    frame.frameRateN = rate.numerator;
    frame.frameRateD = rate.denominator;
    frame.pictureAspectRatio = 0;
    frame.frameFormatType = ndi::kFrameFormatProgressive;
    frame.timecode = ndi::kTimecodeSynthesize;
    // The runtime only reads the pixels; its record has no const.
    frame.data = const_cast<std::uint8_t*>(buffer->data());
    frame.lineStrideBytes = static_cast<int>(buffer->bytesPerRow());
    frame.metadata = nullptr;
    frame.timestamp = 0;
    // The record is filled before locking. As clockVideo is set, the send may wait to pace the
    // stream, and stop() and isActive() then wait with it.
    std::lock_guard lock(mutex_);
    if (instance_ && sendVideo_)
        sendVideo_(instance_, &frame);
}

} // namespace kb
