// Installs the crash reporter over a folder and then crashes the way it is told, for the
// tests of the reports a crash leaves. Core dumps are turned off first.
//
// Usage: crashing_child <folder> segv|stack|abort|fpe|bus|ill

#include "log/CrashReporter.h"

#include <QString>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>

namespace {

// Deep enough to run past any stack; volatile keeps the frames from being folded away.
int descend(int depth, int limit)
{
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (depth >= limit)
        return frame[0];
    return descend(depth + 1, limit) + frame[0];
}

void writeThroughNull()
{
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: crashing_child <folder> segv|stack|abort|fpe|bus|ill\n");
        return 2;
    }
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (!kb::CrashReporter::install(QString::fromLocal8Bit(argv[1]), QStringLiteral("9.9.9 (build test)")))
        return 3;

    const char* how = argv[2];
    if (std::strcmp(how, "segv") == 0)
        writeThroughNull();
    else if (std::strcmp(how, "stack") == 0)
        return descend(0, 1 << 30);
    else if (std::strcmp(how, "abort") == 0)
        std::abort();
    else if (std::strcmp(how, "fpe") == 0)
        std::raise(SIGFPE);
    else if (std::strcmp(how, "bus") == 0)
        std::raise(SIGBUS);
    else if (std::strcmp(how, "ill") == 0)
        std::raise(SIGILL);
    return 4;
}
