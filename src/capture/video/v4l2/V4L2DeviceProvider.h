#pragma once

#include "capture/video/CaptureDeviceProvider.h"

#include <QString>

#include <atomic>

namespace kb {

// The cameras of this computer as Video4Linux2 nodes: every character device
// "<directory>/video<N>" that captures video through streaming I/O, in node order.
// Metadata and output nodes are left out. Each camera is named by its driver's card
// name; its unique id is the name of its link in the by-id directory when it has one
// (stable across ports and reboots), else its card name and bus.
class V4L2DeviceProvider final : public CaptureDeviceProvider {
public:
    explicit V4L2DeviceProvider(QString deviceDirectory = QStringLiteral("/dev"),
                                QString byIdDirectory = QStringLiteral("/dev/v4l/by-id"));

    // Opens each node briefly to query it; nodes that cannot be opened are skipped. Logs
    // the count when it changes (including "no cameras").
    std::vector<CaptureDeviceInfo> devices() const override;
    std::unique_ptr<CaptureDevice> makeDevice(const CaptureDeviceInfo& info) const override;

private:
    QString uniqueIDFor(const QString& nodePath, const QString& card, const QString& busInfo) const;

    const QString deviceDirectory_;
    const QString byIdDirectory_;
    mutable std::atomic<int> lastCount_{-1};
};

} // namespace kb
