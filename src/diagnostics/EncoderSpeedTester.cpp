#include "diagnostics/EncoderSpeedTester.h"

namespace kb {

EncoderSpeedTester::EncoderSpeedTester(QObject* parent)
    : AbstractEncoderSpeedTester(parent)
{
}

void EncoderSpeedTester::measureIfNeeded(VideoCodecOption)
{
    // Not measured in this build.
}

void EncoderSpeedTester::measure(VideoCodecOption)
{
    // Not measured in this build.
}

} // namespace kb
