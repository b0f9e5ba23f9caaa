#pragma once

// The application shell over the test rig's state, as the shell's tests drive it: instant
// waits for the launch task, its standard output collected, the quit question answered
// and the quit counted instead of ending the process.

#include "AppStateTestSupport.h"

#include "app/launch/LaunchOutput.h"
#include "app/launch/LaunchSleeper.h"
#include "ui/ApplicationShell.h"
#include "ui/QuitConfirmation.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

namespace kb::test {

class InstantSleeper final : public LaunchSleeper {
public:
    void sleep(double seconds, std::function<void()> wake) override
    {
        if (onSleep)
            onSleep(seconds);
        if (hold)
            held = std::move(wake);
        else
            QTimer::singleShot(0, &context_, std::move(wake));
    }
    std::function<void(double)> onSleep;
    // Keeps the wait pending until the test calls `held`.
    bool hold = false;
    std::function<void()> held;

private:
    QObject context_;
};

class Answer final : public QuitConfirmation {
public:
    bool confirmStopRecordingAndQuit() override
    {
        ++asked;
        return confirm;
    }
    void dismiss() override {}
    bool confirm = false;
    int asked = 0;
};

// The shell over the test rig's state; declared after the rig so that it goes first.
struct ShellRig {
    explicit ShellRig(QStringList arguments = {})
    {
        arguments.prepend(QStringLiteral("kestrelbloom"));
        auto instant = std::make_unique<InstantSleeper>();
        sleeper = instant.get();
        ApplicationShell::Options options;
        options.makeState = [this] { return std::move(rig.state); };
        options.arguments = arguments;
        options.sleeper = std::move(instant);
        options.output = LaunchOutput([this](QByteArrayView line) { lines.push_back(line.toByteArray()); });
        options.confirmation = &answer;
        options.terminate = [this] { ++terminations; };
        options.watchSignals = false;
        shell = std::make_unique<ApplicationShell>(std::move(options));
    }

    bool shutDown() const { return log.contains(QStringLiteral("Capture stoppet")); }

    test::LogLines log;
    test::AppStateRig rig;
    Answer answer;
    InstantSleeper* sleeper = nullptr;
    QList<QByteArray> lines;
    int terminations = 0;
    std::unique_ptr<ApplicationShell> shell;
};

} // namespace kb::test
