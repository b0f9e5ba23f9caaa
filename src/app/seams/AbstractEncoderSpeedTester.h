#pragma once

#include "recording/VideoCodecOption.h"

#include <QObject>
#include <QString>

#include <map>
#include <optional>

namespace kb {

// What the application state owns of the encoder capacity test: per codec, the total
// 1080p frames per second that four parallel streams reached (HEVC and H.264 only), and
// the request to measure the configured codec when it has no value yet. The test itself
// lives with the diagnostics, above the application core; the application is composed
// with one through AppServices.
//
// Main thread only. The observable fields notify only when their value changes.
class AbstractEncoderSpeedTester : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isMeasuring READ isMeasuring NOTIFY isMeasuringChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)

public:
    explicit AbstractEncoderSpeedTester(QObject* parent = nullptr);
    ~AbstractEncoderSpeedTester() override;

    // For HEVC and H.264 only: takes a cached value or starts a test, unless one runs or
    // the codec has a value. Returns at once.
    virtual void measureIfNeeded(VideoCodecOption codec) = 0;
    // For HEVC and H.264 only: starts a test unless one runs, also when it has a value.
    virtual void measure(VideoCodecOption codec) = 0;

    const std::map<VideoCodecOption, double>& measuredFPS1080() const { return measuredFPS1080_; }
    std::optional<double> measuredFPS1080(VideoCodecOption codec) const;
    bool isMeasuring() const { return isMeasuring_; }
    const std::optional<QString>& lastError() const { return lastError_; }
    QString lastErrorText() const { return lastError_.value_or(QString()); }

signals:
    void measuredFPS1080Changed();
    void isMeasuringChanged();
    void lastErrorChanged();

protected:
    void setMeasuredFPS1080(VideoCodecOption codec, double fps);
    void setIsMeasuring(bool measuring);
    void setLastError(std::optional<QString> error);

private:
    std::map<VideoCodecOption, double> measuredFPS1080_;
    bool isMeasuring_ = false;
    std::optional<QString> lastError_;
};

} // namespace kb
