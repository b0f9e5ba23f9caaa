/*
 * Turns a feed's bytes into an Entry and decides which addresses may be used. parse() checks size,
 * JSON and version in that order and stops at the first failure, while an unusable page or missing
 * notes only leaves that field empty. A feed address passes the same test as a page, or else must
 * be http to a loopback host. Nothing here fetches or keeps state.
 */
#include "app/update/UpdateFeed.h"

#include "app/update/UpdateVersion.h"
#include "log/Log.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace kb::UpdateFeed {
namespace {

void fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
}

QString plainNotes(QString text)
{
    for (QChar& c : text) {
        // Format characters go too, since invisible ones such as direction overrides can change
        // how the notes read.
        if (c != QLatin1Char('\n') && c != QLatin1Char('\t') && (c.category() == QChar::Other_Control ||
                                                                  c.category() == QChar::Other_Format))
            c = QLatin1Char(' ');
    }
    // Trimming first keeps outer blanks from using up the limit. 2500 remaining characters become
    // 1999 plus the ellipsis, 2000 in all.
    text = text.trimmed();
    if (text.size() > kMaxNotesChars)
        text = text.left(kMaxNotesChars - 1) + QChar(0x2026);
    return text;
}

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Only an IP literal parses here. Another name gives a null address and is refused without a
    // lookup, even if it would resolve to 127.0.0.1.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

std::optional<Entry> parse(const QByteArray& bytes, QString* error)
{
    if (bytes.size() > kMaxFeedBytes) {
        fail(error, QStringLiteral("The update feed is larger than %1 KiB.").arg(kMaxFeedBytes / 1024));
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        fail(error, QStringLiteral("The update feed is not a JSON object."));
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QJsonValue version = object.value(QLatin1String("version"));
    // A missing member is undefined and fails isString(), as does a bare number such as 1.4.
    if (!version.isString() || !UpdateVersion::isValid(version.toString())) {
        fail(error, QStringLiteral("The update feed names no valid version."));
        return std::nullopt;
    }
    Entry entry;
    entry.version = version.toString().trimmed();
    const QUrl page(object.value(QLatin1String("url")).toString(), QUrl::StrictMode);
    if (isSecurePage(page))
        entry.page = page;
    entry.notes = plainNotes(object.value(QLatin1String("notes")).toString());
    return entry;
}

bool isAllowedFeedURL(const QUrl& url)
{
    if (isSecurePage(url))
        return true;
    return url.isValid() && url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
}

bool isSecurePage(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
           url.userInfo().isEmpty();
}

QUrl configuredURL(const std::optional<QString>& environment, const QString& build)
{
    // Only an unset variable falls back to the build's text; a set but empty one wins and gives no
    // feed.
    const QString text = environment.value_or(build).trimmed();
    if (text.isEmpty())
        return {};
    const QUrl url(text, QUrl::StrictMode);
    if (!isAllowedFeedURL(url)) {
        qCWarning(Log::app, "Opdateringsfeed afvist (kun https): %s", qUtf8Printable(url.scheme()));
        return {};
    }
    return url;
}

} // namespace kb::UpdateFeed
