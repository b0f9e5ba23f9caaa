#include "log/CrashReporter.h"

#include "log/Log.h"
#include "log/SignalSafeText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kb::CrashReporter {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxFrames = 128;
constexpr std::size_t kMaxFolderBytes = 4000;
constexpr std::size_t kMaxVersionBytes = 200;
// A report's path and its lines fit a text whole.
static_assert(SignalSafeText::kCapacity >= kMaxFolderBytes + kMaxVersionBytes + 512);

// Set by install() before the handler is, and never changed while it may run.
char g_folder[kMaxFolderBytes + 1];
char g_version[kMaxVersionBytes + 1];
std::atomic<bool> g_reporting{false};
// The alternate signal stack of the thread that installed the handler.
alignas(16) char g_alternateStack[64 * 1024];

const char* signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "?";
    }
}

void writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t count = ::write(fd, data, size);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        data += count;
        size -= static_cast<std::size_t>(count);
    }
}

// A new report file of our own in the folder; the process id goes into the name when
// another report has the same second.
int openReport(std::time_t seconds, SignalSafeText& path)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        path.clear();
        path.add(g_folder);
        path.add("/");
        path.add(kFilePrefix);
        path.add("-");
        path.addUTCTime(seconds, false);
        if (attempt == 1) {
            path.add("-");
            path.addDecimal(::getpid());
        }
        path.add(kFileSuffix);
        const int fd = ::open(path.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

void writeReport(int signalNumber, const siginfo_t* info)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    SignalSafeText path;
    const int fd = openReport(now.tv_sec, path);

    SignalSafeText notice;
    notice.add("Kestrelbloom: nedbrud (");
    notice.add(signalName(signalNumber));
    notice.add(fd >= 0 ? "), rapport skrevet i " : "), rapporten kunne ikke skrives i ");
    notice.add(fd >= 0 ? path.data() : g_folder);
    notice.add("\n");
    if (fd < 0) {
        writeAll(STDERR_FILENO, notice.data(), notice.size());
        return;
    }

    SignalSafeText head;
    head.add("Kestrelbloom crash report\nVersion: ");
    head.add(g_version);
    head.add("\nTime: ");
    head.addUTCTime(now.tv_sec, true);
    head.add("\nProcess: ");
    head.addDecimal(::getpid());
    head.add("\nThread: ");
    head.addDecimal(::gettid());
    head.add("\nSignal: ");
    head.addDecimal(signalNumber);
    head.add(" (");
    head.add(signalName(signalNumber));
    head.add("), code ");
    head.addDecimal(info ? info->si_code : 0);
    if (info && info->si_code <= 0) {
        // Sent by kill(), raise() or abort(), not by a fault.
        head.add("\nSender: process ");
        head.addDecimal(info->si_pid);
    } else if (info && signalNumber != SIGABRT) {
        head.add("\nAddress: ");
        head.addHex(reinterpret_cast<std::uintptr_t>(info->si_addr));
    }
    head.add("\nBacktrace:\n");
    writeAll(fd, head.data(), head.size());
    void* frames[kMaxFrames];
    ::backtrace_symbols_fd(frames, ::backtrace(frames, kMaxFrames), fd);
    ::close(fd);
    writeAll(STDERR_FILENO, notice.data(), notice.size());
}

void onCrash(int signalNumber, siginfo_t* info, void*)
{
    const int savedErrno = errno;
    if (!g_reporting.exchange(true))
        writeReport(signalNumber, info);
    errno = savedErrno;
    // SA_RESETHAND has restored the default action; the signal, blocked until this
    // handler returns, then ends the process as it would have without us.
    ::raise(signalNumber);
}

void copyText(char* target, std::size_t capacity, const QByteArray& text)
{
    const std::size_t size = std::min(capacity, static_cast<std::size_t>(text.size()));
    std::copy_n(text.constData(), size, target);
    target[size] = '\0';
}

} // namespace

QString defaultFolder()
{
    return QDir::cleanPath(QFileInfo(Log::defaultLogFilePath()).dir().filePath(QStringLiteral("../Crashes")));
}

bool install(const QString& folder, const QString& version)
{
    const QString clean = QDir::cleanPath(folder);
    const QByteArray path = QFile::encodeName(clean);
    if (path.isEmpty() || static_cast<std::size_t>(path.size()) > kMaxFolderBytes)
        return false;
    QDir().mkpath(QFileInfo(clean).path());
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        qCWarning(Log::app, "Mappen til nedbrudsrapporter kan ikke oprettes: %s", path.constData());
    copyText(g_folder, kMaxFolderBytes, path);
    copyText(g_version, kMaxVersionBytes, version.toUtf8());

    // backtrace() loads its unwinder on first use, which allocates: here, not in the handler.
    void* frame = nullptr;
    ::backtrace(&frame, 1);
    stack_t alternate{};
    alternate.ss_sp = g_alternateStack;
    alternate.ss_size = sizeof g_alternateStack;
    ::sigaltstack(&alternate, nullptr);

    struct sigaction action {};
    action.sa_sigaction = onCrash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
    for (const int signalNumber : kSignals)
        ::sigaction(signalNumber, &action, nullptr);
    return true;
}

} // namespace kb::CrashReporter
