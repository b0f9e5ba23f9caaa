/*
 * Gives the project tests captured log lines, fixed local times, whole-file reading and writing,
 * throwaway folders and a way to run command-line tools. Log capture works through a process-wide
 * Qt message handler and a shared list under a mutex, whereas the scratch folder keeps its state
 * in the object. Failures come back as empty or default results, so callers must check them.
 */
#include "ProjectTestSupport.h"

#include <QProcess>
#include <QStandardPaths>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

namespace kb::test {

namespace {
std::mutex g_mutex;
// Shared by the whole process because Qt's message handler is a plain function without a context
// argument. That is why two captures must not overlap.
QStringList g_lines;
} // namespace

LogCapture::LogCapture()
{
    // Clearing and installing under one lock keeps an earlier capture's lines out of this one.
    std::lock_guard lock(g_mutex);
    g_lines.clear();
    previous_ = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous_);
}

void LogCapture::handle(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    std::lock_guard lock(g_mutex);
    g_lines.push_back(QString::fromLatin1(context.category ? context.category : "default") + QStringLiteral(": ")
                      + message);
}

QStringList LogCapture::lines() const
{
    std::lock_guard lock(g_mutex);
    return g_lines;
}

bool LogCapture::contains(const QString& text) const
{
    // Walks a copy, as lines() takes the lock itself and the mutex is not recursive.
    for (const QString& line : lines())
        if (line.contains(text))
            return true;
    return false;
}

std::chrono::system_clock::time_point localTime(int year, int month, int day, int hour, int minute, int second,
                                                int millisecond)
{
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // Lets mktime work out whether daylight saving applies on that date.
    fields.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&fields)) + std::chrono::milliseconds(millisecond);
}

std::string readBytes(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

ScratchFolder::ScratchFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kb-project-XXXXXX").string();
    // mkdtemp replaces the X characters in place; on failure path_ stays empty and the destructor
    // removes nothing.
    if (::mkdtemp(pattern.data()))
        path_ = pattern;
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ignored);
}

std::string findTool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name)).toStdString();
}

ToolResult runTool(const std::string& program, const QStringList& arguments)
{
    QProcess process;
    process.start(QString::fromStdString(program), arguments);
    ToolResult result;
    // A tool that does not start or finish in time yields exit code -1 and no output; QProcess
    // kills it when destroyed.
    if (!process.waitForStarted(30000) || !process.waitForFinished(120000))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.standardOutput = process.readAllStandardOutput().toStdString();
    result.standardError = process.readAllStandardError().toStdString();
    return result;
}

} // namespace kb::test
