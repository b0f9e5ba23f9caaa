#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace kb {

class UserDefaults;

// What one check found, for the operator.
struct UpdateCheckResult {
    enum class Outcome { upToDate, updateAvailable, failed };
    Outcome outcome = Outcome::failed;
    // Started by the operator (a quiet start-up check reports only an update).
    bool userInitiated = true;
    // The running build's version, and the newest one the feed names (none on failure).
    QString currentVersion;
    QString latestVersion;
    // The release's page: https only, else empty (then nothing is offered to open).
    QUrl page;
    // The release notes as plain text; may be empty.
    QString notes;
    // An English reason when the check failed.
    QString error;
};

// The software-update command's one updater: whether a check started by the operator
// may run now, the flag that allows quiet checks at start-up, and the check itself. The
// updater reports its result through checkFinished(), which the shell shows ("You're up
// to date", "Version X is available"); it never downloads or installs anything: packages
// come from the operator's package manager.
//
// Main thread only. The process's instance is made at the first call of
// AppUpdater::controller() and lives to the end of the process.
class Updater : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
public:
    using QObject::QObject;
    ~Updater() override = default;

    // True when a check by the operator may start now: there is somewhere to look, and no
    // check is running.
    virtual bool canCheckForUpdates() const = 0;
    // True when the build (or the environment) names an update feed. Without one the
    // updater can never check, and the assistant's toggle is disabled.
    virtual bool hasFeed() const = 0;

    // Quiet checks at start-up (stored as "updaterAutomaticChecks", default false).
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool enabled) = 0;

    // A check started by the operator; its result is shown to them. Ignored while
    // canCheckForUpdates() is false.
    virtual void checkForUpdates() = 0;
    // The quiet check at start-up: only when automatic checks are allowed and the last
    // check is a day or more ago; it reports only a newer version. The shell calls it
    // once the main window is up. Nothing by default.
    virtual void checkAutomaticallyIfDue() {}

signals:
    void canCheckForUpdatesChanged(bool canCheck);
    // A check ended with something to show. The shell presents it.
    void checkFinished(const kb::UpdateCheckResult& result);
};

// An updater with nowhere to look: it can never check; its automatic flag is stored all
// the same, so a feed configured later finds the operator's choice.
class NoFeedUpdater final : public Updater {
    Q_OBJECT
public:
    static constexpr const char* kAutomaticChecksKey = "updaterAutomaticChecks";

    explicit NoFeedUpdater(UserDefaults& defaults, QObject* parent = nullptr);

    bool canCheckForUpdates() const override { return false; }
    bool hasFeed() const override { return false; }
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool enabled) override;
    void checkForUpdates() override {}

private:
    UserDefaults& defaults_;
};

namespace AppUpdater {

// Makes the process's updater at the first controller() call. Set by the shell before
// the first use; unset, the first use makes a NoFeedUpdater over UserDefaults::standard().
using Factory = std::function<std::unique_ptr<Updater>()>;
void setFactory(Factory factory);

// The process's updater, made at the first call. Main thread only.
Updater& controller();

// Tests: replaces the instance (null: the next controller() call makes one again).
void replaceForTesting(std::unique_ptr<Updater> updater);

} // namespace AppUpdater

} // namespace kb
