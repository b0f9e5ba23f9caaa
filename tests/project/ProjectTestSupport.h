#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>

namespace kb::test {

// Collects the log lines written while it lives ("<category>: <message>"), and lets the
// lines through to no one else. One at a time.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    bool contains(const QString& text) const;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);
    QtMessageHandler previous_;
};

// A point in time given as local wall-clock fields (daylight saving as the zone says).
std::chrono::system_clock::time_point localTime(int year, int month, int day, int hour, int minute, int second,
                                                int millisecond = 0);

std::string readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const std::string& bytes);

// A fresh, empty folder under the system's temporary folder, removed with its contents
// when the object goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Path of an installed command-line tool, or empty.
std::string findTool(const char* name);

// Runs `program` with `arguments`; its exit code (-1 when it could not run) and output.
struct ToolResult {
    int exitCode = -1;
    std::string standardOutput;
    std::string standardError;
};
ToolResult runTool(const std::string& program, const QStringList& arguments);

} // namespace kb::test
