/*
 * Formats log lines and writes them to standard error and, while one is open, to a log file shared
 * by the whole process. Qt hands messages to the installed handler, which builds the line with
 * formatLine() and then writes it under the mutex that also guards the file pointer. Installation
 * opens the file before it installs the handler, so the first handled line can already reach the
 * file.
 */
#include "log/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>
#include <mutex>

namespace kb::Log {

Q_LOGGING_CATEGORY(app, "dk.kestrelbloom.Kestrelbloom.app", QtInfoMsg)
Q_LOGGING_CATEGORY(video, "dk.kestrelbloom.Kestrelbloom.video", QtInfoMsg)
Q_LOGGING_CATEGORY(audio, "dk.kestrelbloom.Kestrelbloom.audio", QtInfoMsg)
Q_LOGGING_CATEGORY(recording, "dk.kestrelbloom.Kestrelbloom.recording", QtInfoMsg)
Q_LOGGING_CATEGORY(ndi, "dk.kestrelbloom.Kestrelbloom.ndi", QtInfoMsg)

namespace {

constexpr qint64 kRotateBytes = 20LL * 1024 * 1024;

std::mutex g_fileMutex;
std::FILE* g_file = nullptr;

const char* levelText(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "error";
    case QtCriticalMsg:
        return "fault";
    case QtFatalMsg:
        return "fatal";
    }
    return "info";
}

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QString stamp = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    const QByteArray line = formatLine(type, context.category, message, stamp).toUtf8() + '\n';
    std::lock_guard lock(g_fileMutex);
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    if (g_file) {
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), g_file);
        // Flushed per line, so a line already logged has left the process's own buffer if the
        // process then dies.
        std::fflush(g_file);
    }
}

} // namespace

// The application prefix is dropped: "dk.kestrelbloom.Kestrelbloom.video" prints as "video", while
// "qt.qpa" stays whole. The four texts go into one arg() call, which fills the places in a single
// pass, so a "%3" inside an inserted text is kept as it is.
QString formatLine(QtMsgType type, const char* category, const QString& message, const QString& timestamp)
{
    QString channel = QString::fromLatin1(category ? category : "default");
    const QString prefix = QString::fromLatin1(kApplicationId) + QLatin1Char('.');
    if (channel.startsWith(prefix))
        channel = channel.mid(prefix.size());
    return QStringLiteral("%1 [%2] %3: %4").arg(timestamp, channel, QString::fromLatin1(levelText(type)), message);
}

QString defaultLogFilePath()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Kestrelbloom/Logs/kestrelbloom.log");
}

void installMessageHandler(const QString& logFilePath)
{
    {
        std::lock_guard lock(g_fileMutex);
        if (g_file) {
            std::fclose(g_file);
            g_file = nullptr;
        }
        if (!logFilePath.isEmpty()) {
            const QFileInfo info(logFilePath);
            QDir().mkpath(info.absolutePath());
            if (info.exists() && info.size() > kRotateBytes) {
                // QFile::rename() does not overwrite, so the previous ".1" has to go first; one
                // older log is kept.
                QFile::remove(logFilePath + QStringLiteral(".1"));
                QFile::rename(logFilePath, logFilePath + QStringLiteral(".1"));
            }
            g_file = std::fopen(QFile::encodeName(logFilePath).constData(), "a");
        }
    }
    qInstallMessageHandler(handleMessage);
    // Logged after the block above has released the mutex: handleMessage() takes the same
    // non-recursive mutex and would deadlock here otherwise.
    if (!logFilePath.isEmpty() && !g_file)
        qCWarning(app, "Kunne ikke åbne logfilen %s", qUtf8Printable(logFilePath));
}

} // namespace kb::Log
