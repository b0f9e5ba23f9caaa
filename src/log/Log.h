#pragma once

#include <QLoggingCategory>
#include <QString>

// The logging channels. Every channel is a Qt logging category named after the
// application id and the channel ("dk.kestrelbloom.Kestrelbloom.video"), created once on
// first use (thread-safe). Messages are Danish.
//
// Levels: debug → qCDebug, info and notice → qCInfo, error → qCWarning, fault →
// qCCritical. qCFatal is never used: nothing that is logged may end the process.
//
//     qCInfo(kb::Log::app, "DeckLink-status: %s", qUtf8Printable(status));
namespace kb::Log {

// The application id, used as the prefix of every channel.
inline constexpr const char* kApplicationId = "dk.kestrelbloom.Kestrelbloom";

Q_DECLARE_LOGGING_CATEGORY(app)
Q_DECLARE_LOGGING_CATEGORY(video)
Q_DECLARE_LOGGING_CATEGORY(audio)
Q_DECLARE_LOGGING_CATEGORY(recording)
Q_DECLARE_LOGGING_CATEGORY(ndi)

// Sends every log line (ours and Qt's) to standard error and appends it to `logFilePath`
// (made with its folder when missing; a file over 20 MiB is moved to "<path>.1" first).
// An empty path logs to standard error only. Call once, early in main().
void installMessageHandler(const QString& logFilePath);

// Where the application writes its log: "<data location>/Logs/kestrelbloom.log".
QString defaultLogFilePath();

// The text of one log line as the handler writes it, without the line feed.
QString formatLine(QtMsgType type, const char* category, const QString& message, const QString& timestamp);

} // namespace kb::Log
