#pragma once

#include "app/AbstractDiskSpeedTester.h"

namespace kb {

// The disk write-speed test of the recording volume.
//
// The test is not part of this build: measureIfNeeded() and measure() start nothing, so
// the speed stays "not measured" (no value, not measuring, no error) and the application
// shows no disk warning. The measurement replaces the bodies here.
class DiskSpeedTester final : public AbstractDiskSpeedTester {
    Q_OBJECT
public:
    explicit DiskSpeedTester(QObject* parent = nullptr);

    void measureIfNeeded(const QString& folder) override;
    void measure(const QString& folder) override;
};

} // namespace kb
