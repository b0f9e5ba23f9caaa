/*
 * Writes a short text report when one of a few fatal signals arrives, then lets the signal end the
 * process. install() does the preparation while the program is healthy: it stores the folder and
 * version in fixed buffers, loads the unwinder, registers a separate stack and only then sets the
 * handler. In the handler, onCrash() calls writeReport(), which opens the file through
 * openReport() and builds its texts in Text buffers on the stack. Code on that path must not
 * allocate or take locks, since the crash may have happened in the middle of either.
 */
#include "diagnostics/CrashReporter.h"

#include "diagnostics/Log.h"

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

// Set by install() before the handler is, and never changed while it may run.
char g_folder[kMaxFolderBytes + 1];
char g_version[kMaxVersionBytes + 1];
// Set by the first crash and not cleared again, so a process writes at most one report.
std::atomic<bool> g_reporting{false};
// The alternate signal stack of the thread that installed the handler.
alignas(16) char g_alternateStack[64 * 1024];

// A text in a fixed buffer on the handler's stack, cut when full; always terminated.
class Text {
public:
    Text() { clear(); }
    void clear()
    {
        size_ = 0;
        buffer_[0] = '\0';
    }
    void add(const char* text)
    {
        // Stops at kCapacity, which leaves the buffer's extra last byte for the terminator.
        while (*text != '\0' && size_ < kCapacity)
            buffer_[size_++] = *text++;
        buffer_[size_] = '\0';
    }
    // Collects the digits from the lowest up, pads with zeros to `minDigits` and then reverses
    // them: 7 with two digits is collected as "7", "0" and added as "07". `minDigits` must not
    // exceed the 24 places in `digits`, as the loop does not check it.
    void addDecimal(long long value, int minDigits = 1)
    {
        char digits[24];
        int count = 0;
        // Negated as an unsigned number, because the most negative value has no positive
        // counterpart in long long.
        unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value);
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0 || count < minDigits);
        if (value < 0)
            add("-");
        char text[sizeof digits + 1];
        for (int i = 0; i < count; ++i)
            text[i] = digits[count - 1 - i];
        text[count] = '\0';
        add(text);
    }
    void addHex(std::uintptr_t value)
    {
        // Two digits per byte, plus "0x" and the terminator: 19 characters for an 8-byte address.
        // Leading zeros are kept, so the width is constant.
        char text[2 * sizeof value + 3] = {'0', 'x'};
        for (std::size_t i = 0; i < 2 * sizeof value; ++i)
            text[2 + i] = "0123456789abcdef"[(value >> (4 * (2 * sizeof value - 1 - i))) & 0xf];
        text[sizeof text - 1] = '\0';
        add(text);
    }
    const char* data() const { return buffer_; }
    std::size_t size() const { return size_; }

private:
    // 4000 + 200 + 512 = 4712 characters. writeReport() holds three such texts at once, about 14
    // KB of the 64 KB alternate stack, so larger limits must be weighed against that stack.
    static constexpr std::size_t kCapacity = kMaxFolderBytes + kMaxVersionBytes + 512;
    char buffer_[kCapacity + 1];
    std::size_t size_ = 0;
};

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

// UTC as "2025-03-01T10:15:30Z", or without the colons for a file name; by arithmetic
// alone (gmtime_r may take a lock).
void addTime(Text& text, std::time_t seconds, bool forFileName)
{
    // Rounds down also before 1970: second -1 gives day -1 and second 86399 of that day, where
    // plain division would give day 0 and a negative time.
    const long long days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const long long secondOfDay = seconds - days * 86400;
    // Days since 1970-01-01 to a civil date (proleptic Gregorian).
    const long long shifted = days + 719468;
    // An era is 400 years, or 146097 days, after which the calendar repeats. For 2025-03-01,
    // `days` is 20148 and `shifted` 739616, which gives era 5 and day 9131 within it.
    const long long era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const long long dayOfEra = shifted - era * 146097;
    // Takes the leap days out before dividing by 365. In the example 9131 - 6 = 9125, which is
    // year 25 of the era, and the next line leaves day 0 of that year.
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // The year is counted from March, so the leap day comes last and does not shift the other
    // months. Index 0 is March and 10 is January; day 0 therefore gives month 3, day 1.
    const long long monthIndex = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const long long month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    // January and February close a year that began in March, so they belong to the next calendar
    // year. In the example: 25 + 5 * 400 = 2025.
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    const char* separator = forFileName ? "" : ":";
    text.addDecimal(year, 4);
    text.add("-");
    text.addDecimal(month, 2);
    text.add("-");
    text.addDecimal(day, 2);
    text.add("T");
    text.addDecimal(secondOfDay / 3600, 2);
    text.add(separator);
    text.addDecimal(secondOfDay / 60 % 60, 2);
    text.add(separator);
    text.addDecimal(secondOfDay % 60, 2);
    text.add("Z");
}

// Continues after a partial write and repeats an interrupted one. Any other error, or a write of
// nothing, ends it silently, so the handler cannot loop forever on a full disk.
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
int openReport(std::time_t seconds, Text& path)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        path.clear();
        path.add(g_folder);
        path.add("/");
        path.add(kFilePrefix);
        path.add("-");
        addTime(path, seconds, true);
        if (attempt == 1) {
            path.add("-");
            path.addDecimal(::getpid());
        }
        path.add(kFileSuffix);
        const int fd = ::open(path.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Only a name already taken is worth a second attempt; any other failure would be the same
        // with a longer name.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

void writeReport(int signalNumber, const siginfo_t* info)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    Text path;
    const int fd = openReport(now.tv_sec, path);

    Text notice;
    notice.add("Kestrelbloom: nedbrud (");
    notice.add(signalName(signalNumber));
    notice.add(fd >= 0 ? "), rapport skrevet i " : "), rapporten kunne ikke skrives i ");
    notice.add(fd >= 0 ? path.data() : g_folder);
    notice.add("\n");
    // Without a file the notice on standard error is all that is left, and it names the folder
    // instead of a path.
    if (fd < 0) {
        writeAll(STDERR_FILENO, notice.data(), notice.size());
        return;
    }

    Text head;
    head.add("Kestrelbloom crash report\nVersion: ");
    head.add(g_version);
    head.add("\nTime: ");
    addTime(head, now.tv_sec, false);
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
        // The address is meaningful only for a fault, so SIGABRT gets none.
        head.add("\nAddress: ");
        head.addHex(reinterpret_cast<std::uintptr_t>(info->si_addr));
    }
    head.add("\nBacktrace:\n");
    // Written before the stack is walked, so the head is already in the file if the walk itself
    // fails on damaged memory.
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

// `target` must have room for `capacity` + 1 bytes; longer text is cut.
void copyText(char* target, std::size_t capacity, const QByteArray& text)
{
    const std::size_t size = std::min(capacity, static_cast<std::size_t>(text.size()));
    std::copy_n(text.constData(), size, target);
    target[size] = '\0';
}

} // namespace

// A sibling of the log file's folder: a log at /a/Logs/x.log gives /a/Crashes.
QString defaultFolder()
{
    return QDir::cleanPath(QFileInfo(Log::defaultLogFilePath()).dir().filePath(QStringLiteral("../Crashes")));
}

// Returns false only for a path that is empty or too long, and then no handler is set. A folder
// that cannot be made is just logged, and the handler is installed all the same.
bool install(const QString& folder, const QString& version)
{
    const QString clean = QDir::cleanPath(folder);
    const QByteArray path = QFile::encodeName(clean);
    if (path.isEmpty() || static_cast<std::size_t>(path.size()) > kMaxFolderBytes)
        return false;
    // Makes the parents only; the last folder is made by mkdir() so that it starts with mode 0700.
    // One that exists already keeps its mode.
    QDir().mkpath(QFileInfo(clean).path());
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        qCWarning(Log::app, "Mappen til nedbrudsrapporter kan ikke oprettes: %s", path.constData());
    copyText(g_folder, kMaxFolderBytes, path);
    copyText(g_version, kMaxVersionBytes, version.toUtf8());

    // backtrace() loads its unwinder on first use, which allocates: here, not in the handler.
    void* frame = nullptr;
    ::backtrace(&frame, 1);
    // A stack overflow leaves no room for the handler on the normal stack; SA_ONSTACK below moves
    // it to this one.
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
