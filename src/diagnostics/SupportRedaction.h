#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kb {

// Keeps secrets out of a support package: which settings keys are left out of it, and
// the removal of every secret value (the control token, call-service credentials) from
// whatever text goes into it, the log included. Pure; any thread.
class SupportRedaction {
public:
    static constexpr const char* kMark = "[redacted]";
    // Values shorter than this are not looked for: they would match ordinary words.
    static constexpr qsizetype kMinSecretLength = 4;

    // Whether a settings key names a secret: it contains "token", "secret", "password",
    // "credential" or "key", in any letter case.
    static bool namesSecret(const QString& key);
    // Whether a key is left out of "settings.txt": it names a secret, or contains
    // "Apple", "NS", "com.apple", "WebKit" or "AK" (any letter case) like the system's
    // own keys.
    static bool isFilteredKey(const QString& key);

    SupportRedaction() = default;
    // Looks for these values (the long ones first, so that one secret inside another is
    // not left half shown); empty and too short ones are ignored.
    explicit SupportRedaction(QStringList secrets);

    const QStringList& secrets() const { return secrets_; }
    // `text` with every secret replaced by kMark.
    QString apply(QString text) const;
    // The same for UTF-8 bytes.
    QByteArray apply(QByteArray bytes) const;

private:
    QStringList secrets_;
};

} // namespace kb
