/*
 * Fetches the update feed over HTTP, compares its version with the running one and reports the
 * outcome by signal. Manual and automatic checks share one path: start sends the request, its
 * guards may abort it, and finish turns whatever happened into one result. The pending reply
 * doubles as the busy flag, so one check runs at a time.
 */
#include "app/update/FeedUpdater.h"

#include "app/update/UpdateFeed.h"
#include "app/update/UpdateVersion.h"
#include "log/Log.h"
#include "platform/UserDefaults.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace kb {
namespace {

constexpr int kMaxRedirects = 5;

QString tooLargeReason()
{
    return QStringLiteral("The update feed is larger than %1 KiB.").arg(UpdateFeed::kMaxFeedBytes / 1024);
}

} // namespace

// The feed address is judged once, here. One that is not allowed leaves checking off for the life
// of the object.
FeedUpdater::FeedUpdater(UserDefaults& defaults, Config config, QObject* parent)
    : Updater(parent)
    , defaults_(defaults)
    , config_(std::move(config))
    , hasFeed_(UpdateFeed::isAllowedFeedURL(config_.feed))
{
}

// Disconnected first, because abort emits finished at once and would call finish on an object
// being destroyed.
FeedUpdater::~FeedUpdater()
{
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
}

bool FeedUpdater::canCheckForUpdates() const
{
    return hasFeed_ && !reply_;
}

bool FeedUpdater::automaticallyChecksForUpdates() const
{
    return defaults_.boolean(QString::fromLatin1(NoFeedUpdater::kAutomaticChecksKey)).value_or(false);
}

void FeedUpdater::setAutomaticallyChecksForUpdates(bool enabled)
{
    defaults_.setBoolean(QString::fromLatin1(NoFeedUpdater::kAutomaticChecksKey), enabled);
}

void FeedUpdater::checkForUpdates()
{
    if (canCheckForUpdates())
        start(true);
}

void FeedUpdater::checkAutomaticallyIfDue()
{
    if (!canCheckForUpdates() || !automaticallyChecksForUpdates())
        return;
    // A stored time of zero or less counts as never checked, so a check is due.
    const double last = defaults_.real(QString::fromLatin1(kLastCheckKey));
    const auto elapsed = std::chrono::seconds(now().toSecsSinceEpoch() - static_cast<qint64>(last));
    // A last check "in the future" (the clock was set back) does not hold the next one off.
    if (last > 0 && elapsed >= std::chrono::seconds(0) && elapsed < kAutomaticInterval)
        return;
    start(false);
}

QDateTime FeedUpdater::now() const
{
    return config_.now ? config_.now() : QDateTime::currentDateTimeUtc();
}

void FeedUpdater::start(bool userInitiated)
{
    userInitiated_ = userInitiated;
    abortReason_.clear();
    // Noted at the start and not on success, so a failed or manual check also puts off the next
    // automatic one.
    defaults_.setReal(QString::fromLatin1(kLastCheckKey), static_cast<double>(now().toSecsSinceEpoch()));
    if (!network_)
        network_ = new QNetworkAccessManager(this);

    QNetworkRequest request(config_.feed);
    // With this policy a redirect waits until redirectAllowed is emitted, which gives the handler
    // below the chance to test each target.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Kestrelbloom/%1").arg(config_.currentVersion));
    request.setRawHeader("Accept", "application/json");
    QNetworkReply* reply = network_->get(request);
    reply_ = reply;
    qCInfo(Log::app, "Søger efter opdateringer (%s)", userInitiated ? "manuelt" : "automatisk");

    // The first reason wins, and a signal from an earlier reply is ignored. The reason must be
    // stored before the abort, which runs finish before it returns.
    const auto abortWith = [this, reply](const QString& reason) {
        if (reply_ != reply || !abortReason_.isEmpty())
            return;
        abortReason_ = reason;
        reply->abort();
    };
    connect(reply, &QNetworkReply::redirected, this, [reply, abortWith](const QUrl& target) {
        if (UpdateFeed::isAllowedFeedURL(target))
            emit reply->redirectAllowed();
        else
            abortWith(QStringLiteral("The update feed was redirected to an address that is not secure."));
    });
    // Stops an oversized feed before its body arrives. A missing length header reads as 0 and
    // passes, so the bytes received are counted as well.
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, abortWith] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > UpdateFeed::kMaxFeedBytes)
            abortWith(tooLargeReason());
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [abortWith](qint64 received, qint64) {
        if (received > UpdateFeed::kMaxFeedBytes)
            abortWith(tooLargeReason());
    });
    // The limit covers the whole transfer, not just the first answer. With the reply as context,
    // the timer dies along with it.
    QTimer::singleShot(config_.timeout, reply, [abortWith] {
        abortWith(QStringLiteral("The update server did not answer in time."));
    });
    connect(reply, &QNetworkReply::finished, this, &FeedUpdater::finish);
    emit canCheckForUpdatesChanged(false);
}

void FeedUpdater::finish()
{
    QNetworkReply* reply = reply_;
    if (!reply)
        return;
    // Cleared before the signals below, so their listeners already find canCheckForUpdates true.
    reply_ = nullptr;
    reply->deleteLater();

    UpdateCheckResult result;
    result.userInitiated = userInitiated_;
    result.currentVersion = config_.currentVersion;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The order matters: an abort would otherwise show as a cancelled request, and a 404, which is
    // also a network error, as a failed connection. Status 0 means no HTTP answer came and leaves
    // the text to the network error.
    if (!abortReason_.isEmpty()) {
        result.error = abortReason_;
    } else if (status != 0 && status != 200) {
        result.error = QStringLiteral("The update server answered HTTP %1.").arg(status);
    } else if (reply->error() != QNetworkReply::NoError) {
        result.error = QStringLiteral("Could not reach the update server: %1").arg(reply->errorString());
    } else {
        // Reads one byte past the limit, so a feed that is too long is not cut to a size that
        // looks allowed.
        const QByteArray bytes = reply->read(UpdateFeed::kMaxFeedBytes + 1);
        QString error;
        const auto entry = UpdateFeed::parse(bytes, &error);
        const auto order = entry ? UpdateVersion::compare(entry->version, config_.currentVersion) : std::nullopt;
        if (!entry) {
            result.error = error;
        } else if (!order) {
            result.error = QStringLiteral("This build's version \"%1\" cannot be compared.").arg(config_.currentVersion);
        } else {
            result.outcome = *order > 0 ? UpdateCheckResult::Outcome::updateAvailable
                                        : UpdateCheckResult::Outcome::upToDate;
            result.latestVersion = entry->version;
            result.page = entry->page;
            result.notes = entry->notes;
        }
    }
    // Sent before the report, so a listener of checkFinished can start a new check; the result
    // already holds its own copy of userInitiated_.
    emit canCheckForUpdatesChanged(true);
    report(std::move(result));
}

void FeedUpdater::report(UpdateCheckResult result)
{
    switch (result.outcome) {
    case UpdateCheckResult::Outcome::failed:
        qCWarning(Log::app, "Opdateringstjek fejlede: %s", qUtf8Printable(result.error));
        break;
    case UpdateCheckResult::Outcome::upToDate:
        qCInfo(Log::app, "Ingen nyere version end %s", qUtf8Printable(result.currentVersion));
        break;
    case UpdateCheckResult::Outcome::updateAvailable:
        qCInfo(Log::app, "Version %s er tilgængelig", qUtf8Printable(result.latestVersion));
        break;
    }
    // An automatic check that fails or finds nothing new goes to the log alone; a manual one
    // always gets an answer.
    if (result.userInitiated || result.outcome == UpdateCheckResult::Outcome::updateAvailable)
        emit checkFinished(result);
}

} // namespace kb
