/*
 * Builds the support, guide and account addresses from build-time strings and opens a URL through
 * the workspace. If the workspace reports failure, open falls back to a notice from which the
 * address can be copied by hand.
 */
#include "ui/settings/ContactLinks.h"

#include "log/Log.h"
#include "ui/kit/ByHandNotice.h"
#include "ui/kit/Workspace.h"

#include <QCoreApplication>
#include <QUrlQuery>

#ifndef KB_SUPPORT_EMAIL
// Used only when the build has not defined the macro. A replacement must be a quoted string
// literal, because QStringLiteral needs one.
#define KB_SUPPORT_EMAIL "support@example.com"
#endif
#ifndef KB_WEB_BASE
#define KB_WEB_BASE "https://kestrelbloom.example.com"
#endif
#ifndef KB_CALL_WEB_BASE
#define KB_CALL_WEB_BASE "https://call.kestrelbloom.example.com"
#endif

namespace kb::ContactLinks {

QString supportEmail()
{
    return QStringLiteral(KB_SUPPORT_EMAIL).trimmed();
}

namespace {

// Removes all trailing slashes, not just one, so that appending a path such as "/guide" never
// yields a double slash.
QString withoutTrailingSlash(QString base)
{
    base = base.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

} // namespace

QString webBase()
{
    return withoutTrailingSlash(QStringLiteral(KB_WEB_BASE));
}

QUrl callAccountURL()
{
    return QUrl(withoutTrailingSlash(QStringLiteral(KB_CALL_WEB_BASE)) + QStringLiteral("/konto"));
}

QUrl guideURL()
{
    return QUrl(webBase() + QStringLiteral("/guide"));
}

QUrl guideURL(const QLocale& locale)
{
    const bool danish = locale.language() == QLocale::Danish;
    return QUrl(webBase() + (danish ? QStringLiteral("/da/guide") : QStringLiteral("/guide")));
}

QUrl supportMailURL(const QString& subject)
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(supportEmail());
    QUrlQuery query;
    // QUrlQuery leaves "&", "=" and "+" of a value undecoded-looking; encode them so that
    // they read as part of the subject, not as separators.
    QString value = subject;
    // The percent sign has to go first, or it would encode the escapes added below again. "a&b%"
    // becomes "a&b%25" and then "a%26b%25"; in the other order the "&" would end up as "%2526".
    value.replace(QLatin1Char('%'), QStringLiteral("%25"));
    value.replace(QLatin1Char('&'), QStringLiteral("%26"));
    value.replace(QLatin1Char('='), QStringLiteral("%3D"));
    value.replace(QLatin1Char('+'), QStringLiteral("%2B"));
    value.replace(QLatin1Char('#'), QStringLiteral("%23"));
    query.addQueryItem(QStringLiteral("subject"), value);
    url.setQuery(query);
    return url;
}

void open(const UiServices& services, const QUrl& url, QObject* context)
{
    if (services.workspace.openUrl(url))
        return;
    // Only the scheme is logged, which keeps the address and the subject out of the log.
    qCInfo(Log::app, "Kunne ikke åbne %s", qUtf8Printable(url.scheme()));
    const auto tr = [](const char* text) { return QCoreApplication::translate("kb::ContactLinks", text); };
    if (url.scheme() == QLatin1String("mailto")) {
        const QString address = url.path();
        QString details = tr("No e-mail program could be started. You can write to this address yourself:\n%1");
        // The address is filled in before the subject is appended, so a "%1" inside a subject is
        // not taken for a placeholder.
        details = details.arg(address);
        // Full decoding undoes the escapes from supportMailURL, so the operator reads the subject
        // as it was written.
        const QString subject = QUrlQuery(url).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded);
        if (!subject.isEmpty())
            details += QLatin1Char('\n') + tr("Subject: %1").arg(subject);
        ByHandNotice::show(services, tr("The e-mail program could not be opened"), details, tr("Copy Address"),
                           address, context);
    } else {
        const QString address = url.toDisplayString();
        const QString details = tr("No web browser could be started for this page. You can open it yourself:\n%1");
        ByHandNotice::show(services, tr("The web browser could not be opened"), details.arg(address),
                           tr("Copy Address"), address, context);
    }
}

} // namespace kb::ContactLinks
