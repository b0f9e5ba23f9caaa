#pragma once

#include <QDateTime>
#include <QString>

#include <vector>

namespace kb {

// One recorded session as the session browser lists it.
struct SessionFolder {
    // The session folder's path; also its identity in the list.
    QString path;
    // The folder's name, shown as it is.
    QString name;
    // The folder's modification time; distantPast() when it cannot be read.
    QDateTime date;

    static QDateTime distantPast();
    bool operator==(const SessionFolder&) const = default;
};

// At most this many sessions are listed.
inline constexpr int kMaximumListedSessions = 30;

// The recorded sessions in the recording folder `storagePath` (a leading "~" is the home
// folder): its direct entries, hidden ones too, that are folders (not links to one) and
// hold an item named "session.json"; newest first by modification time, entries of one
// time in name order; the first 30. A folder that is missing or unreadable gives none;
// nothing is reported.
//
// Reads only the folder's own entries and one name inside each. Any thread.
std::vector<SessionFolder> listSessions(const QString& storagePath);

// `path` with a leading "~" (alone or before a slash) made the home folder.
QString expandedStoragePath(const QString& path);

} // namespace kb
