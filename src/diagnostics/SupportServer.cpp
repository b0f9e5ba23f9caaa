/*
 * Picks the configured text, vets it into a URL or refuses it, and adds the upload path to an
 * accepted one. Nothing is kept between calls, and uploadURL checks nothing itself, so its
 * argument has to come from baseURL.
 */
#include "diagnostics/SupportServer.h"

#include "log/Log.h"

#include <QHostAddress>

#ifndef KB_SUPPORT_URL
#define KB_SUPPORT_URL ""
#endif

namespace kb::SupportServer {
namespace {

bool isLoopback(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

QString configuredText()
{
    // A variable that is set but empty still wins over the build's value; baseURL then returns
    // none.
    if (qEnvironmentVariableIsSet(kVariable))
        return qEnvironmentVariable(kVariable).trimmed();
    return QStringLiteral(KB_SUPPORT_URL).trimmed();
}

std::optional<QUrl> baseURL(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    const QByteArray shown = url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toUtf8();
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        qCWarning(Log::app, "Support-serverens adresse kan ikke læses: %s", shown.constData());
        return std::nullopt;
    }
    if (!url.userInfo().isEmpty()) {
        qCWarning(Log::app, "Support-serverens adresse afvist: den må ikke indeholde brugernavn eller adgangskode (%s)",
                  shown.constData());
        return std::nullopt;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && isLoopback(url.host()))) {
        qCWarning(Log::app, "Support-serverens adresse afvist: kun https er tilladt (%s)", shown.constData());
        return std::nullopt;
    }
    return url;
}

QUrl uploadURL(const QUrl& base)
{
    QUrl url = base;
    QString path = url.path();
    // Bases with the paths "/kb" and "/kb/" both end up as "/kb/api/v1/support".
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + QLatin1String(kUploadPath));
    return url;
}

} // namespace kb::SupportServer
