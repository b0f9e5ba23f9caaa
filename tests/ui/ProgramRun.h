#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <cstddef>
#include <filesystem>

namespace kb::test {

// One run of the built program the way scripts and service managers run it: offscreen,
// with the virtual audio device, and a settings file, storage folder and log folder of
// its own in a temporary folder. The settings name the storage folder and mark the
// first-run assistant as shown.
struct ProgramRun {
    ProgramRun();

    QString settingsPath() const { return dir.filePath(QStringLiteral("settings.json")); }
    QString storagePath() const { return dir.filePath(QStringLiteral("Recordings")); }
    // Replaces the settings file with `content`.
    void writeSettings(const QByteArray& content);
    // Runs over `other`'s settings file (the same instance identity).
    void shareSettingsWith(const ProgramRun& other);
    // Makes the temporary folder the run's home, so default folders stay inside it.
    void useOwnHome();
    QString homePath() const { return dir.filePath(QStringLiteral("home")); }

    void start(const QString& program, const QStringList& arguments);
    void start(const QStringList& arguments);

    // Reads standard error as it comes until it holds `text`.
    bool waitForLog(const QString& text, std::chrono::seconds timeout = std::chrono::seconds(60));
    bool finish(std::chrono::seconds timeout = std::chrono::seconds(90));
    void signal(int number);

    QString log() const { return QString::fromUtf8(errors); }
    // The session folders under `root` (default: the storage folder).
    QStringList sessionFolders(const QString& root = {}) const;

    QTemporaryDir dir;
    QProcessEnvironment environment;
    QProcess process;
    QByteArray errors;
    QByteArray output;
};

bool haveTool(const QString& name);

// Everything a finished session folder holds: the record, every movie and WAV file it
// names (each movie with its timecode track), the editor projects, the marker lists when
// there are sync points, and the summary. The session name is the default, "Session".
void expectCompleteSession(const std::filesystem::path& folder, std::size_t syncPoints);

} // namespace kb::test
