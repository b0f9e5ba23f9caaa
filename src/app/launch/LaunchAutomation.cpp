// The launch task's frame: start and halt, its waits, the run order, the newest session,
// the support check.

#include "app/launch/LaunchAutomation.h"

#include "app/launch/LaunchHost.h"
#include "app/seams/AbstractSupportPackage.h"
#include "app/state/AppState.h"
#include "log/Log.h"
#include "platform/HostClock.h"
#include "platform/MainThread.h"
#include "playback/SessionPlayer.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <exception>

namespace kb {

LaunchAutomation::LaunchAutomation(AppState& state, LaunchHost& host, Environment environment, QObject* parent)
    : QObject(parent)
    , state_(state)
    , host_(host)
    , arguments_(std::move(environment.arguments))
    , sleeper_(environment.sleeper ? std::move(environment.sleeper) : std::make_unique<TimerLaunchSleeper>())
    , output_(std::move(environment.output))
    , startSupportUpload_(std::move(environment.startSupportUpload))
    , clock_(environment.clock ? std::move(environment.clock) : std::function<double()>(&HostClock::now))
{
}

// The routine is destroyed before the sleeper (members go in reverse order), and neither
// a pending wake nor a posted resumption outlives this object.
LaunchAutomation::~LaunchAutomation() = default;

void LaunchAutomation::start()
{
    if (started_)
        return;
    started_ = true;
    routine_ = run();
    runOnMainThread([this, alive = std::weak_ptr<int>(alive_)] {
        if (!alive.lock() || ending_)
            return;
        routine_.start();
        checkFinished();
    });
}

void LaunchAutomation::halt()
{
    ending_ = true;
}

void LaunchAutomation::Wait::await_suspend(std::coroutine_handle<> routine)
{
    // The sleeper belongs to the owner and never calls back once it is gone.
    owner.sleeper_->sleep(seconds, [owner = &owner, routine] { owner->resume(routine); });
}

void LaunchAutomation::BoxWait::await_suspend(std::coroutine_handle<> routine)
{
    // The box may be signalled on any thread, and after this object is gone: the
    // resumption goes to the main thread and checks there that the task still exists.
    box.onSignal([owner = &owner, alive = std::weak_ptr<int>(owner.alive_), routine] {
        runOnMainThread([owner, alive, routine] {
            if (alive.lock())
                owner->resume(routine);
        });
    });
}

void LaunchAutomation::resume(std::coroutine_handle<> routine)
{
    if (ending_)
        return;
    routine.resume();
    checkFinished();
}

void LaunchAutomation::checkFinished()
{
    if (finished_ || !routine_.isDone())
        return;
    finished_ = true;
    if (const auto error = routine_.error()) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& exception) {
            qCCritical(Log::app, "Startautomatikken stoppede med en fejl: %s", exception.what());
        } catch (...) {
            qCCritical(Log::app, "Startautomatikken stoppede med en ukendt fejl");
        }
    }
    emit finished();
}

LaunchRoutine LaunchAutomation::run()
{
    if (!arguments_.passesGate())
        co_return;
    qCInfo(Log::app, "Startautomatik kører");

    // In order, each decoded off the main thread before the next.
    for (const QString& path : arguments_.valuesAfterEach(LaunchArguments::kAddImage)) {
        ContinuationBox added;
        state_.addImageSource(path, [signal = added.signaller()](bool) { signal(); });
        co_await waitFor(added);
    }
    if (arguments_.contains(LaunchArguments::kAddImage) && !state_.sources().empty())
        state_.cut(QUuid(state_.sources().front()->id()));

    co_await wait(kFirstWaitSeconds);

    if (arguments_.contains(LaunchArguments::kShowSettings))
        host_.openSettings();
    if (arguments_.contains(LaunchArguments::kPlayLatest))
        playLatestSession();
    if (arguments_.contains(LaunchArguments::kSupportCheck)) {
        co_await supportCheck();
        if (ending_)
            co_return;
    }
    if (arguments_.contains(LaunchArguments::kDemo))
        co_await demonstration();
    if (arguments_.contains(LaunchArguments::kRecordingCheck)) {
        co_await recordingCheck();
        if (ending_)
            co_return;
    }
    if (const auto file = arguments_.valueAfterFirst(LaunchArguments::kSoundboardCheck)) {
        co_await soundboardCheck(*file);
        if (ending_)
            co_return;
    }
    if (arguments_.contains(LaunchArguments::kAddTestPattern))
        addTestPattern();
    if (arguments_.contains(LaunchArguments::kCallCheck))
        co_await callCheck();
    if (arguments_.contains(LaunchArguments::kAddNDI))
        co_await addNDISource();
}

void LaunchAutomation::playLatestSession()
{
    const auto folder = newestSessionFolder(state_.settings().storagePath());
    if (!folder || state_.recorder().isRecording())
        return;
    SessionPlayer& player = state_.sessionPlayer();
    player.load(*folder);
    // A failed load leaves its reason only in the player's message, which the window need
    // not show; the log keeps it for whoever started the replay.
    if (const auto& error = player.lastError())
        qCWarning(Log::app, "Seneste session kunne ikke afspilles: %s", qUtf8Printable(*error));
}

LaunchRoutine LaunchAutomation::supportCheck()
{
    co_await wait(kSupportStartWaitSeconds);
    AbstractSupportPackage& package = state_.supportPackage();
    if (!startSupportUpload_) {
        output_.line(QStringLiteral("QC-SUPPORT-FEJL"), QString::fromLatin1(kNoSupportServerText));
        host_.setExitStatus(kSupportCheckFailedExitStatus);
        quit();
        co_return;
    }
    startSupportUpload_(package);
    for (int poll = 0; poll < kSupportPolls; ++poll) {
        co_await wait(1);
        const auto& packageState = package.state();
        if (packageState.kind == AbstractSupportPackage::State::Kind::uploaded) {
            output_.line(QStringLiteral("QC-SUPPORT-ID"), packageState.detail);
            quit();
            co_return;
        }
        if (packageState.kind == AbstractSupportPackage::State::Kind::failed) {
            output_.line(QStringLiteral("QC-SUPPORT-FEJL"), packageState.detail);
            host_.setExitStatus(kSupportCheckFailedExitStatus);
            quit();
            co_return;
        }
    }
    // No line, as before, but an unattended run must not take silence for success.
    qCWarning(Log::app, "Supporttjekket fik hverken et support-id eller en fejl inden for %d sekunder", kSupportPolls);
    host_.setExitStatus(kSupportCheckFailedExitStatus);
    quit();
}

bool LaunchAutomation::quit()
{
    qCInfo(Log::app, "Startautomatikken beder appen om at afslutte");
    if (!host_.requestQuit())
        return false;
    ending_ = true;
    return true;
}

std::optional<QString> LaunchAutomation::newestSessionFolder(const QString& storagePath)
{
    QString root = storagePath;
    if (root == QLatin1String("~") || root.startsWith(QLatin1String("~/")))
        root = QDir::homePath() + root.mid(1);
    const QDir folder(root);
    // Unsorted keeps the listing order, which decides between equally new folders.
    const QFileInfoList entries =
        folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);

    std::optional<QString> best;
    QDateTime bestTime;
    for (const QFileInfo& entry : entries) {
        if (!entry.isDir() || !QFileInfo::exists(QDir(entry.filePath()).filePath(QStringLiteral("session.json"))))
            continue;
        const QDateTime modified = entry.lastModified();
        // An unreadable time is the distant past: any readable time is newer.
        const bool newer = !best || (modified.isValid() && (!bestTime.isValid() || modified > bestTime));
        if (newer) {
            best = entry.filePath();
            bestTime = modified;
        }
    }
    return best;
}

} // namespace kb
