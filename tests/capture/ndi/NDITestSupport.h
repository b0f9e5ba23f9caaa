#pragma once

// Helpers of the NDI tests: the fake runtime's script and event log, and child processes
// for the tests that load a runtime (a process loads its runtime once, and a library of
// one soname once, so each such test gets a fresh process).

#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kb::test {

// The folder holding the fake libndi.so.5.
std::string fakeNDIFolder();

// A scripted network: the script file (named in KESTRELBLOOM_FAKE_NDI_SCRIPT while this
// lives) and the event log the fake writes.
class FakeNDINetwork {
public:
    FakeNDINetwork();
    ~FakeNDINetwork();
    FakeNDINetwork(const FakeNDINetwork&) = delete;
    FakeNDINetwork& operator=(const FakeNDINetwork&) = delete;

    // Replaces the script (its "log" is filled in).
    void write(nlohmann::json script);
    // The logged events, oldest first; only those named `kind` when given.
    std::vector<nlohmann::json> events(const std::string& kind = {}) const;

    QString path(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

// Collects every log line written while it lives (any thread). One at a time.
class CapturedLog {
public:
    CapturedLog();
    ~CapturedLog();
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;
    QStringList lines() const;
    int count(const QString& text) const;

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message);
    QtMessageHandler previous_ = nullptr;
};

// Sets an environment variable while it lives (for the child processes started meanwhile).
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// One scripted source with the given fields over the defaults.
nlohmann::json scriptedSource(const std::string& name, nlohmann::json fields = nlohmann::json::object());

// Runs `body`, then ends the child process it runs in: exit status 0 when the child's
// checks held, else 1 with the failed checks on standard error (which the parent shows).
[[noreturn]] void runChildProcess(const std::function<void()>& body);

} // namespace kb::test

// Runs the statements in a child process of their own; the test fails when a check in the
// child fails (its messages appear in the output).
#define KB_IN_CHILD_PROCESS(...)                                                                                      \
    do {                                                                                                              \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                                               \
        const auto kbChildBody = [&]() __VA_ARGS__;                                                                   \
        EXPECT_EXIT(::kb::test::runChildProcess(kbChildBody), ::testing::ExitedWithCode(0), "");                      \
    } while (false)
