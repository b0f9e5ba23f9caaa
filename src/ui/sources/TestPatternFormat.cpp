/*
 * Builds the fixed table of test-pattern formats on the first call and returns a reference to that
 * single copy, which stays valid until the program's static objects are destroyed.
 */
#include "ui/sources/TestPatternFormat.h"

namespace kb {

const std::array<TestPatternFormat, 7>& TestPatternFormat::all()
{
    static const std::array<TestPatternFormat, 7> formats{{
        {QStringLiteral("720p25"), 1280, 720, 25},
        {QStringLiteral("720p50"), 1280, 720, 50},
        {QStringLiteral("1080p25"), 1920, 1080, 25},
        {QStringLiteral("1080p30"), 1920, 1080, 30},
        {QStringLiteral("1080p50"), 1920, 1080, 50},
        {QStringLiteral("1080p60"), 1920, 1080, 60},
        {QStringLiteral("2160p25"), 3840, 2160, 25},
    }};
    return formats;
}

} // namespace kb
