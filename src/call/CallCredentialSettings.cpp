/*
 * Keeps the call account as three separate texts in the settings store. read() is all or nothing:
 * one missing or malformed part yields no credential. write() stores what it is given unchecked,
 * so an unusable value shows only at the next read().
 */
#include "call/CallCredentialSettings.h"

#include "platform/UserDefaults.h"

namespace kb::CallCredentialSettings {
namespace {

QString trimmedText(const UserDefaults& store, const char* key)
{
    // A missing key becomes an empty text, so absent and blank values fail the same checks in
    // read().
    return store.string(QString::fromLatin1(key)).value_or(QString()).trimmed();
}

} // namespace

std::optional<CallCredential> read(const UserDefaults& store)
{
    const QUrl url(trimmedText(store, kServerURLKey), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return std::nullopt;
    CallCredential credential{url, trimmedText(store, kAccountKeyKey), trimmedText(store, kDeviceIDKey)};
    if (credential.accountKey.isEmpty() || credential.deviceID.isEmpty())
        return std::nullopt;
    return credential;
}

void write(UserDefaults& store, const CallCredential& credential)
{
    store.setString(QString::fromLatin1(kServerURLKey), credential.serverURL.toString());
    store.setString(QString::fromLatin1(kAccountKeyKey), credential.accountKey);
    store.setString(QString::fromLatin1(kDeviceIDKey), credential.deviceID);
}

} // namespace kb::CallCredentialSettings
