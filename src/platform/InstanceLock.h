#pragma once

#include <QString>

#include <optional>

namespace kb {

// Keeps a second Kestrelbloom over the same settings file from running beside the first:
// an exclusive flock() on a lock file in the user's runtime folder, and one on a lock
// file beside the settings file, since two logins of one user (a desktop and a remote
// shell) may have different runtime folders but share the settings. The holder removes the
// file when it ends normally; the kernel drops the lock when it ends in any other way, a
// crash or SIGKILL included, so a lock file left behind never blocks a later start. Instances over different settings files (tests,
// "scripts/run") do not block each other.
//
// Main thread; one object per process for its whole life (released in the destructor).
class InstanceLock {
public:
    enum class State {
        held,        // this process is the one instance
        heldByOther, // another process holds it
        unavailable, // no lock could be taken (no runtime folder, a file error): run anyway
    };

    // The lock file for the instance over the settings file at `settingsPath`:
    // "<runtime folder>/kestrelbloom-<hash of the settings file's full path>.lock". The
    // runtime folder is $XDG_RUNTIME_DIR, else "<temp folder>/runtime-<user id>" (made
    // with mode 0700). Empty when neither is a folder private to this user.
    static QString pathForSettings(const QString& settingsPath);
    // The lock file beside the settings file: "<settings file>.lock", in the folder the
    // settings file is in once every link is resolved, which is made when missing (the
    // settings are written there). Empty when it cannot be made.
    static QString pathBesideSettings(const QString& settingsPath);

    explicit InstanceLock(QString lockPath);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Tries once, without waiting. On `held` the process id is written into the file, for
    // people looking at it; the lock itself is the flock.
    State acquire();

    // After `heldByOther`: the holder's process id as it wrote it, when readable.
    std::optional<long> holderProcessID() const;
    // After `unavailable`: why, for the log.
    const QString& errorString() const { return error_; }
    const QString& path() const { return path_; }

private:
    const QString path_;
    int fd_ = -1;
    QString error_;
};

} // namespace kb
