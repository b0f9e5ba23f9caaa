/*
 * Stores one frame rate per codec, plus the busy flag and error of the test, for a derived class
 * that reports them through the setters.
 */
#include "app/seams/AbstractEncoderSpeedTester.h"

namespace kb {

AbstractEncoderSpeedTester::AbstractEncoderSpeedTester(QObject* parent)
    : QObject(parent)
{
}

AbstractEncoderSpeedTester::~AbstractEncoderSpeedTester() = default;

std::optional<double> AbstractEncoderSpeedTester::measuredFPS1080(VideoCodecOption codec) const
{
    // find() leaves the const map as it is; a codec without a value gives none instead of 0.
    const auto found = measuredFPS1080_.find(codec);
    if (found == measuredFPS1080_.end())
        return std::nullopt;
    return found->second;
}

void AbstractEncoderSpeedTester::setMeasuredFPS1080(VideoCodecOption codec, double fps)
{
    const auto found = measuredFPS1080_.find(codec);
    // The first value of a codec is signalled whatever it is, even 0; a later one only when it
    // differs.
    if (found != measuredFPS1080_.end() && found->second == fps)
        return;
    measuredFPS1080_[codec] = fps;
    emit measuredFPS1080Changed();
}

void AbstractEncoderSpeedTester::setIsMeasuring(bool measuring)
{
    if (measuring == isMeasuring_)
        return;
    isMeasuring_ = measuring;
    emit isMeasuringChanged();
}

void AbstractEncoderSpeedTester::setLastError(std::optional<QString> error)
{
    if (error == lastError_)
        return;
    lastError_ = std::move(error);
    emit lastErrorChanged();
}

} // namespace kb
