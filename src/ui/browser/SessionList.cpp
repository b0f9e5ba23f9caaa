/*
 * Reads the disk afresh on each call to turn a storage path into a list of sessions. The path is
 * expanded first, the folder's entries are filtered, and what remains is sorted by date and cut to
 * the limit.
 */
#include "ui/browser/SessionList.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace kb {

QDateTime SessionFolder::distantPast()
{
    return {QDate(1, 1, 1), QTime(0, 0), Qt::UTC};
}

QString expandedStoragePath(const QString& path)
{
    if (path == QStringLiteral("~"))
        return QDir::homePath();
    // "~/Takes" gives the home path plus "/Takes", as mid(1) drops just the tilde; "~name/x"
    // matches neither test and comes back unchanged.
    if (path.startsWith(QStringLiteral("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

std::vector<SessionFolder> listSessions(const QString& storagePath)
{
    const QDir folder(expandedStoragePath(storagePath));
    // Links are listed too (and then skipped below) so that a linked folder is not taken
    // for a session through its target.
    const QFileInfoList entries =
        folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    std::vector<SessionFolder> sessions;
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || !entry.isDir())
            continue;
        const QString path = entry.absoluteFilePath();
        if (!QFileInfo::exists(path + QStringLiteral("/session.json")))
            continue;
        QDateTime date = entry.lastModified().toUTC();
        if (!date.isValid())
            date = SessionFolder::distantPast();
        sessions.push_back({path, entry.fileName(), date});
    }
    // The sort is stable to keep the listing's name order among equal dates. It must come before
    // the cut, or the names would decide which sessions are dropped.
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const SessionFolder& a, const SessionFolder& b) { return a.date > b.date; });
    if (sessions.size() > std::size_t(kMaximumListedSessions))
        sessions.resize(std::size_t(kMaximumListedSessions));
    return sessions;
}

} // namespace kb
