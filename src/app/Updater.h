#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace kb {

class UserDefaults;

// The software-update command's one updater: whether a check started by the operator
// may run now, the flag that allows quiet checks at start-up, and the check itself. The
// updater shows its own result ("You're up to date", "Version X is available") and never
// downloads or installs anything: packages come from the operator's package manager.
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

signals:
    void canCheckForUpdatesChanged(bool canCheck);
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
