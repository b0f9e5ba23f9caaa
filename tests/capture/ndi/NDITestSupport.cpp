/*
 * Gives the NDI tests a scripted network, a log capture, scoped environment variables and a way to
 * end a child process with a verdict. A test writes its script as JSON, the fake runtime finds it
 * through an environment variable and logs its events to the path named in it, and the test reads
 * those events back. Captured log lines pass through one process-wide Qt message handler into a
 * list shared under a mutex, so captures must not overlap.
 */
#include "NDITestSupport.h"

#include <QFile>

#include <cstdio>
#include <mutex>
#include <cstdlib>
#include <fstream>

namespace kb::test {

std::string fakeNDIFolder()
{
    return KB_FAKE_NDI_DIR;
}

// An empty script is written before the variable names it, so the path leads to a complete file
// from the start.
FakeNDINetwork::FakeNDINetwork()
{
    write(nlohmann::json{{"sources", nlohmann::json::array()}});
    ::setenv("KESTRELBLOOM_FAKE_NDI_SCRIPT", path(QStringLiteral("script.json")).toUtf8().constData(), 1);
}

FakeNDINetwork::~FakeNDINetwork()
{
    ::unsetenv("KESTRELBLOOM_FAKE_NDI_SCRIPT");
}

void FakeNDINetwork::write(nlohmann::json script)
{
    script["log"] = path(QStringLiteral("events.jsonl")).toStdString();
    // Written beside and renamed, so the fake never reads half a script.
    const std::string target = path(QStringLiteral("script.json")).toStdString();
    const std::string temporary = target + ".new";
    {
        // The inner scope closes the stream, and so flushes it, before the rename. Otherwise the
        // new name could point at a file still being written.
        std::ofstream out(temporary);
        out << script.dump(2);
    }
    std::rename(temporary.c_str(), target.c_str());
}

std::vector<nlohmann::json> FakeNDINetwork::events(const std::string& kind) const
{
    std::vector<nlohmann::json> result;
    std::ifstream in(path(QStringLiteral("events.jsonl")).toStdString());
    for (std::string line; std::getline(in, line);) {
        // Parsing without exceptions turns an incomplete or broken line into a discarded value,
        // which is not an object and is skipped. A log file that does not exist yet gives an empty
        // result.
        auto event = nlohmann::json::parse(line, nullptr, false);
        if (event.is_object() && (kind.empty() || event.value("event", "") == kind))
            result.push_back(std::move(event));
    }
    return result;
}

namespace {
// At file scope because Qt's message handler is a plain function pointer and carries no object
// with it.
std::mutex capturedMutex;
QStringList capturedLines;
} // namespace

CapturedLog::CapturedLog()
{
    {
        // Cleared before the handler is installed, so no line caught by this capture is lost.
        std::lock_guard lock(capturedMutex);
        capturedLines.clear();
    }
    previous_ = qInstallMessageHandler(&CapturedLog::handle);
}

CapturedLog::~CapturedLog()
{
    qInstallMessageHandler(previous_);
}

void CapturedLog::handle(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::lock_guard lock(capturedMutex);
    capturedLines.push_back(message);
}

QStringList CapturedLog::lines() const
{
    std::lock_guard lock(capturedMutex);
    return capturedLines;
}

int CapturedLog::count(const QString& text) const
{
    std::lock_guard lock(capturedMutex);
    // Counts entries equal to the whole text; a line that merely contains it does not count.
    return int(capturedLines.count(text));
}

ScopedEnvironment::ScopedEnvironment(const char* name, const std::string& value) : name_(name)
{
    // The old value is copied, since setenv may invalidate the pointer. An unset variable stays
    // apart from an empty one, so the destructor knows whether to restore or unset.
    if (const char* old = std::getenv(name))
        previous_ = old;
    ::setenv(name, value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (previous_)
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

nlohmann::json scriptedSource(const std::string& name, nlohmann::json fields)
{
    nlohmann::json source{{"name", name}};
    // Given fields replace those of the same key whole; nested values are not merged.
    source.update(fields);
    return source;
}

void runChildProcess(const std::function<void()>& body)
{
    // A failed ASSERT in the body returns only from the body, so control still comes here and the
    // failure is reported.
    body();
    const bool failed = ::testing::Test::HasFailure();
    if (const auto* test = ::testing::UnitTest::GetInstance()->current_test_info()) {
        const auto* result = test->result();
        for (int i = 0; i < result->total_part_count(); ++i) {
            const auto& part = result->GetTestPartResult(i);
            if (part.failed())
                std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?", part.line_number(),
                             part.message());
        }
    }
    // _Exit runs no destructors of static objects and need not flush the streams, hence the
    // flushing by hand.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(failed ? 1 : 0);
}

} // namespace kb::test
