#include "diagnostics/SupportRedaction.h"

#include <algorithm>
#include <array>

namespace kb {
namespace {

bool containsAny(const QString& key, const auto& words)
{
    return std::any_of(words.begin(), words.end(),
                       [&](const char* word) { return key.contains(QLatin1String(word), Qt::CaseInsensitive); });
}

} // namespace

bool SupportRedaction::namesSecret(const QString& key)
{
    static constexpr std::array kSecretWords{"token", "secret", "password", "credential", "key"};
    return containsAny(key, kSecretWords);
}

bool SupportRedaction::isFilteredKey(const QString& key)
{
    static constexpr std::array kSystemWords{"Apple", "NS", "com.apple", "WebKit", "AK"};
    return namesSecret(key) || containsAny(key, kSystemWords);
}

SupportRedaction::SupportRedaction(QStringList secrets)
{
    secrets.removeIf([](const QString& secret) { return secret.size() < kMinSecretLength; });
    secrets.removeDuplicates();
    std::sort(secrets.begin(), secrets.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    secrets_ = std::move(secrets);
}

QString SupportRedaction::apply(QString text) const
{
    for (const QString& secret : secrets_)
        text.replace(secret, QLatin1String(kMark));
    return text;
}

QByteArray SupportRedaction::apply(QByteArray bytes) const
{
    for (const QString& secret : secrets_)
        bytes.replace(secret.toUtf8(), QByteArray(kMark));
    return bytes;
}

} // namespace kb
