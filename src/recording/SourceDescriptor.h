#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace kb {

// One armed video source handed to RecordingCoordinator::start(): the managed source's
// id (the id the router passes to appendVideo), its display name at start and its own
// frame rate (none when the source does not report one).
struct SourceDescriptor {
    QUuid id;
    QString name;
    std::optional<double> fps;

    bool operator==(const SourceDescriptor&) const = default;
};

} // namespace kb
