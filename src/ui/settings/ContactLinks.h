#pragma once

#include "ui/kit/UiServices.h"

#include <QLocale>
#include <QString>
#include <QUrl>

class QObject;

namespace kb {

// The product's contact values and the addresses made from them. The values are fixed
// at build time by the CMake cache variables KESTRELBLOOM_SUPPORT_EMAIL,
// KESTRELBLOOM_WEB_BASE and KESTRELBLOOM_CALL_WEB_BASE (placeholders under example.com
// unless the build sets them); they are not settings. Main thread only (opening).
namespace ContactLinks {

QString supportEmail();
// The web site's base address, without a trailing "/".
QString webBase();
// The web guide: the base followed by "/guide".
QUrl guideURL();
// The web guide in the locale's language where the site has one: "/da/guide" when the
// locale's language is Danish (any region), else "/guide".
QUrl guideURL(const QLocale& locale);
// The call account's web page, where minutes are bought: the call service's web base
// followed by "/konto".
QUrl callAccountURL();
// A new e-mail to the support address with `subject`. The subject is percent-encoded as
// one query value, so any text (an id holding "&" or "=") stays inside the subject and
// cannot add header fields.
QUrl supportMailURL(const QString& subject);

// Opens `url` through the workspace: a web page in the browser, a new e-mail in the mail
// program. When the desktop has nothing to open it with, the operator is told so, with
// the address to copy (the e-mail address, the subject beside it); the alert's answer is
// dropped with `context`.
void open(const UiServices& services, const QUrl& url, QObject* context);

} // namespace ContactLinks
} // namespace kb
