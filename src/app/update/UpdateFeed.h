#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace kb::UpdateFeed {

// The newest release as the update feed describes it, in a small JSON object:
//     {"version": "1.4.0", "url": "https://…/download", "notes": "What changed"}
// "version" is required and must be a dotted version (UpdateVersion); "url" and "notes"
// are optional.
struct Entry {
    QString version;
    // The release's web page; empty unless the feed gave a secure (https) address.
    QUrl page;
    // Plain text, never markup: control characters other than line breaks and tabs
    // become spaces, and it is cut to kMaxNotesChars.
    QString notes;
};

// A feed larger than this is refused unread: a real one is a few hundred bytes.
constexpr qint64 kMaxFeedBytes = 64 * 1024;
constexpr qsizetype kMaxNotesChars = 2000;

// The entry of a feed's bytes; none with an English reason in `error`.
std::optional<Entry> parse(const QByteArray& bytes, QString* error = nullptr);

// Where a feed may be fetched from, and where a fetch may be redirected: https with a
// host, or plain http to the loopback address only (a local mirror, the tests).
bool isAllowedFeedURL(const QUrl& url);
// A page the operator may be sent to: https with a host.
bool isSecurePage(const QUrl& url);

// The feed of this build: the environment variable KESTRELBLOOM_UPDATE_FEED_URL when it
// is set (also when empty: that switches the feed off), else the build's CMake cache
// variable of the same name (empty by default). Empty when there is none or it is not
// an allowed address (logged).
QUrl configuredURL();
// The same rule over given texts, for tests: `environment` none when unset.
QUrl configuredURL(const std::optional<QString>& environment, const QString& build);

} // namespace kb::UpdateFeed
