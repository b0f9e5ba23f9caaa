#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Where support packages are uploaded: one base URL, configured when the program is built
// (the CMake cache variable KESTRELBLOOM_SUPPORT_URL, empty by default) and overridden by
// the environment variable of the same name. It carries no credential: the service
// takes packages without one.
namespace kb::SupportServer {

inline constexpr const char* kVariable = "KESTRELBLOOM_SUPPORT_URL";
inline constexpr const char* kUploadPath = "api/v1/support";

// The configured text: the environment variable when set, else the build's value.
QString configuredText();

// The base URL `text` names, when it is one the package may be sent to: an absolute
// https URL, or plain http to this machine's loopback address (a local test service),
// without user name or password in it. None for an empty text or any other URL (the
// reason is logged, the URL without its user part, query or fragment).
std::optional<QUrl> baseURL(const QString& text);

// The base URL with the path component "api/v1/support" appended.
QUrl uploadURL(const QUrl& base);

} // namespace kb::SupportServer
