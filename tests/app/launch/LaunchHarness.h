#pragma once

// The launch task over a real application state (AppStateRig) with a sleeper that records
// each wait instead of waiting, a host that records what the task asks of the shell, and
// the checks' lines collected.

#include "AppStateTestSupport.h"

#include "app/launch/LaunchAutomation.h"
#include "app/launch/LaunchHost.h"
#include "project/SessionExporter.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

namespace kb::test {

// Records every wait and what the studio looked like when it began, then wakes on the
// next turn of the event loop (or, in real time, once the wait is over). A wait that does
// not run in real time moves the fake clock on by its length.
class RecordingSleeper final : public LaunchSleeper {
public:
    explicit RecordingSleeper(std::function<QString()> describe)
        : describe_(std::move(describe))
    {
    }
    void sleep(double seconds, std::function<void()> wake) override
    {
        events->push_back(QStringLiteral("wait %1 | %2").arg(seconds).arg(describe_()));
        if (beforeWait)
            beforeWait(seconds);
        if (hold) {
            held = std::move(wake);
            return;
        }
        const bool inRealTime = realTime || seconds <= realTimeUpTo;
        if (!inRealTime)
            fakeNow += std::max(0.0, seconds);
        QTimer::singleShot(inRealTime ? std::max(0, int(seconds * 1000)) : 0, &context_, std::move(wake));
    }
    QStringList* events = nullptr;
    bool realTime = false;
    // Waits of at most this length run in real time (the others pass at once).
    double realTimeUpTo = -1;
    // Keeps the wait pending until the test calls `held`.
    bool hold = false;
    std::function<void()> held;
    // Runs as each wait begins, with its length.
    std::function<void(double seconds)> beforeWait;
    // The task's clock: seconds passed in waits that did not run in real time.
    double fakeNow = 1000;

private:
    std::function<QString()> describe_;
    QObject context_;
};

class FakeHost final : public LaunchHost {
public:
    void openSettings() override { events->push_back(QStringLiteral("settings")); }
    bool requestQuit() override
    {
        events->push_back(QStringLiteral("quit"));
        return acceptQuit;
    }
    void setExitStatus(int status) override { exitStatus = status; }
    void fillMainScreen() override { events->push_back(QStringLiteral("fill screen")); }
    void revealFolder(const QString& path) override { events->push_back(QStringLiteral("reveal ") + path); }
    QStringList* events = nullptr;
    bool acceptQuit = true;
    int exitStatus = 0;
};

// What a wait sees: the sources in order (program marked with *), and the recorder.
inline QString describe(const AppState& state)
{
    QStringList names;
    for (const auto& source : state.sources())
        names.push_back((state.programSourceID() == source->id() ? QStringLiteral("*") : QString()) + source->name());
    QString text = names.join(QLatin1Char(','));
    if (state.recorder().isRecording())
        text += QStringLiteral(" | recording sync=%1").arg(state.recorder().syncMarkerCount());
    else if (!state.recorder().sessionFolderPath().isEmpty())
        text += QStringLiteral(" | stopped closed=%1")
                    .arg(QFileInfo::exists(QDir(state.recorder().sessionFolderPath())
                                               .filePath(QString::fromLatin1(SessionExporter::kInfoFileName)))
                             ? QStringLiteral("yes")
                             : QStringLiteral("no"));
    return text;
}

struct Harness {
    // `startSupportUpload`: what the support check starts (none: no support service).
    explicit Harness(QStringList arguments, AppStateRigOptions rigOptions = {},
                     std::function<void(AbstractSupportPackage&)> startSupportUpload = {})
        : rig(std::move(rigOptions))
    {
        LaunchAutomation::Environment environment;
        host.events = &events;
        auto recordingSleeper = std::make_unique<RecordingSleeper>([this] { return describe(*rig.state); });
        recordingSleeper->events = &events;
        sleeper = recordingSleeper.get();
        environment.arguments = std::move(arguments);
        environment.arguments.prepend(QStringLiteral("kestrelbloom"));
        environment.sleeper = std::move(recordingSleeper);
        environment.output = LaunchOutput([this](QByteArrayView line) { lines.push_back(line.toByteArray()); });
        environment.clock = [this] { return sleeper->fakeNow; };
        environment.startSupportUpload = std::move(startSupportUpload);
        rig.state->setUp();
        automation = std::make_unique<LaunchAutomation>(*rig.state, host, std::move(environment));
    }

    bool run(std::chrono::seconds timeout = std::chrono::seconds(60))
    {
        automation->start();
        return waitUntil([&] { return automation->isFinished(); }, timeout);
    }

    // The lines as text, without their line feeds.
    QStringList lineTexts() const
    {
        QStringList texts;
        for (const QByteArray& line : lines)
            texts.push_back(QString::fromUtf8(line).chopped(1));
        return texts;
    }

    AppStateRig rig;
    QStringList events;
    QList<QByteArray> lines;
    FakeHost host;
    RecordingSleeper* sleeper = nullptr;
    std::unique_ptr<LaunchAutomation> automation;
};

} // namespace kb::test
