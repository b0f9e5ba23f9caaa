#include "diagnostics/DiskSpeedTester.h"

namespace kb {

DiskSpeedTester::DiskSpeedTester(QObject* parent)
    : AbstractDiskSpeedTester(parent)
{
}

void DiskSpeedTester::measureIfNeeded(const QString&)
{
    // Not measured in this build.
}

void DiskSpeedTester::measure(const QString&)
{
    // Not measured in this build.
}

} // namespace kb
