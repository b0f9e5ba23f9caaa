#pragma once

#include "app/update/Updater.h"

#include <QDateTime>
#include <QUrl>

#include <chrono>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace kb {

// The updater over a JSON feed on the web (UpdateFeed): a check fetches the feed, compares
// its version with the build's and reports "up to date", "available" or why it failed
// through checkFinished(). It never downloads the release itself.
//
// The fetch is bounded: only https (loopback http for a local mirror), redirects only to
// addresses allowed the same way (at most five), at most UpdateFeed::kMaxFeedBytes, and a
// deadline for the whole fetch. One check at a time: canCheckForUpdates() is false while
// one runs.
//
// Main thread only. The defaults must outlive the updater.
class FeedUpdater final : public Updater {
    Q_OBJECT
public:
    // When the last check began (seconds since the epoch, UTC).
    static constexpr const char* kLastCheckKey = "updaterLastCheck";
    static constexpr std::chrono::hours kAutomaticInterval{24};

    struct Config {
        // An allowed feed address (UpdateFeed::isAllowedFeedURL); anything else means no
        // feed.
        QUrl feed;
        // The running build's dotted version.
        QString currentVersion;
        std::chrono::milliseconds timeout{std::chrono::seconds(20)};
        // The clock of the automatic schedule (null: the system clock).
        std::function<QDateTime()> now;
    };

    FeedUpdater(UserDefaults& defaults, Config config, QObject* parent = nullptr);
    ~FeedUpdater() override;

    bool canCheckForUpdates() const override;
    bool hasFeed() const override { return hasFeed_; }
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool enabled) override;
    void checkForUpdates() override;
    void checkAutomaticallyIfDue() override;

    bool isChecking() const { return reply_ != nullptr; }

private:
    void start(bool userInitiated);
    void finish();
    void report(UpdateCheckResult result);
    QDateTime now() const;

    UserDefaults& defaults_;
    const Config config_;
    const bool hasFeed_;
    QNetworkAccessManager* network_ = nullptr; // made for the first check
    QNetworkReply* reply_ = nullptr; // the check running, owned by network_
    bool userInitiated_ = false;
    // Why the fetch was cut short, when it was (too large, timed out, bad redirect).
    QString abortReason_;
};

} // namespace kb
