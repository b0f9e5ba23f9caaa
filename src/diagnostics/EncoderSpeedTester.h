#pragma once

#include "app/AbstractEncoderSpeedTester.h"

namespace kb {

// The encoder capacity test (four parallel 1080p streams, HEVC and H.264).
//
// The test is not part of this build: measureIfNeeded() and measure() neither read a
// cached value nor start a test, so no codec has a value ("not measured") and the
// application shows no encoder warning. The measurement and its cache replace the bodies
// here.
class EncoderSpeedTester final : public AbstractEncoderSpeedTester {
    Q_OBJECT
public:
    explicit EncoderSpeedTester(QObject* parent = nullptr);

    void measureIfNeeded(VideoCodecOption codec) override;
    void measure(VideoCodecOption codec) override;
};

} // namespace kb
