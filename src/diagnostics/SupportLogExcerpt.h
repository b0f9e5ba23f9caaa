#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// "app-log-24h.txt": the application's own log lines of the last 24 hours, from its log
// file and the file rotated before it ("<path>.1"). Any thread.
namespace kb::SupportLogExcerpt {

inline constexpr qsizetype kMaxCharacters = 4'000'000;
// At most this much of each file's end is read: more than enough for kMaxCharacters of
// log text.
inline constexpr qint64 kMaxBytesPerFile = 16LL << 20;
inline constexpr const char* kEmptyNotice = "(logfilen gav intet output \u2014 ingen linjer fra de seneste 24 timer)\n";

// The lines stamped at or after `since` (a line without a stamp of its own, such as the
// continuation of a message with line breaks, goes with the line before it), older file
// first, cut to its last kMaxCharacters characters; kEmptyNotice when there are none.
// Files that are missing, not regular files or links are skipped.
QString excerpt(const QString& logFilePath, const QDateTime& since);

// The same for the text of one log file (its stamps are local time, as written).
QString linesSince(const QByteArray& text, const QDateTime& since);

} // namespace kb::SupportLogExcerpt
