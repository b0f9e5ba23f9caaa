/*
 * Finds cameras by walking the numbered video nodes of a directory and asking the driver behind
 * each what it can do. devices() keeps no node open: each descriptor is closed before the next
 * node is tried, and what remains is an id, a name and a path. makeDevice() passes such an entry
 * on to a V4L2CaptureDevice. The only state that changes between calls is the last camera count,
 * kept so that repeated scans log changes alone.
 */
#include "capture/video/v4l2/V4L2DeviceProvider.h"

#include "capture/video/v4l2/V4L2CaptureDevice.h"
#include "capture/video/v4l2/V4L2Support.h"
#include "log/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace kb {
namespace {

// strnlen() stops at the end of the array, so a text that fills it without a terminating zero is
// not read past its size.
QString fixedText(const std::uint8_t* bytes, std::size_t size)
{
    const auto* text = reinterpret_cast<const char*>(bytes);
    return QString::fromUtf8(text, static_cast<qsizetype>(::strnlen(text, size))).trimmed();
}

} // namespace

V4L2DeviceProvider::V4L2DeviceProvider(QString deviceDirectory, QString byIdDirectory)
    : deviceDirectory_(std::move(deviceDirectory))
    , byIdDirectory_(std::move(byIdDirectory))
{
}

std::vector<CaptureDeviceInfo> V4L2DeviceProvider::devices() const
{
    static const QRegularExpression nodeName(QStringLiteral("^video(\\d+)$"));
    std::vector<std::pair<int, QString>> nodes;
    const QDir directory(deviceDirectory_);
    for (const QString& entry : directory.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const auto match = nodeName.match(entry);
        if (match.hasMatch())
            nodes.emplace_back(match.captured(1).toInt(), directory.filePath(entry));
    }
    // Sorting by the parsed number puts video2 before video10; the name order of entryList() would
    // put it after.
    std::sort(nodes.begin(), nodes.end());

    std::vector<CaptureDeviceInfo> cameras;
    for (const auto& [number, path] : nodes) {
        const QByteArray encoded = QFile::encodeName(path);
        struct stat status {};
        if (::stat(encoded.constData(), &status) != 0 || !S_ISCHR(status.st_mode))
            continue; // only device nodes are asked anything
        const int fd = ::open(encoded.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        v4l2_capability capability{};
        const bool camera = v4l2::ioctlRetrying(fd, VIDIOC_QUERYCAP, &capability) == 0
                            && v4l2::isStreamingCapture(capability);
        ::close(fd);
        if (!camera)
            continue;
        const QString card = fixedText(capability.card, sizeof capability.card);
        const QString bus = fixedText(capability.bus_info, sizeof capability.bus_info);
        const QString name = card.isEmpty() ? QFileInfo(path).fileName() : card;
        cameras.push_back({uniqueIDFor(path, name, bus), name, path});
    }

    const int count = static_cast<int>(cameras.size());
    // exchange() stores the new count and returns the old one in a single step. The initial -1
    // equals no real count, so the first scan logs even when it finds nothing.
    if (lastCount_.exchange(count) != count) {
        if (count == 0)
            qCInfo(Log::video, "Ingen kameraer fundet i %s", qUtf8Printable(deviceDirectory_));
        else
            qCInfo(Log::video, "Kameraer fundet: %d", count);
    }
    return cameras;
}

std::unique_ptr<CaptureDevice> V4L2DeviceProvider::makeDevice(const CaptureDeviceInfo& info) const
{
    return std::make_unique<V4L2CaptureDevice>(info);
}

QString V4L2DeviceProvider::uniqueIDFor(const QString& nodePath, const QString& card, const QString& busInfo) const
{
    // Both sides are resolved to their final path, because the by-id entries are links to the
    // node. Name order makes the choice repeatable when several links lead to one node.
    const QString target = QFileInfo(nodePath).canonicalFilePath();
    const QDir links(byIdDirectory_);
    for (const QFileInfo& link : links.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        if (link.canonicalFilePath() == target)
            return link.fileName();
    // The bus keeps two cameras with the same card name apart. The node path is the last resort,
    // as its number can change.
    if (!busInfo.isEmpty())
        return card + QLatin1Char('@') + busInfo;
    return nodePath;
}

} // namespace kb
