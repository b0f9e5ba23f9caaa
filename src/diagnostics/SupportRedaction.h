#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kb {

// Keeps secrets out of a support package: which settings keys are left out of it, and
// the removal from whatever text goes into it (the log, copied files and the entries'
// names included) of every secret value (the control token, call-service credentials)
// and of what has the form of one wherever it stands. Pure; any thread.
class SupportRedaction {
public:
    static constexpr const char* kMark = "[redacted]";
    // Values shorter than this are not looked for: they would match ordinary words.
    static constexpr qsizetype kMinSecretLength = 4;

    // Whether a key names a secret: it contains "token", "secret", "password", "passwd",
    // "pwd", "credential", "key", "auth" or "bearer", in any letter case.
    static bool namesSecret(const QString& key);
    // Whether a key is left out of "settings.txt": it names a secret, or contains
    // "Apple", "NS", "com.apple", "WebKit" or "AK" (any letter case) like the system's
    // own keys.
    static bool isFilteredKey(const QString& key);

    // The password of every address with user information in `text`
    // ("https://user:pw@host/" gives "pw"), as written and, when it differs,
    // percent-decoded: a secret of its own wherever else it is written.
    static QStringList urlPasswords(const QString& text);

    SupportRedaction() = default;
    // Looks for these values (the long ones first, so that one secret inside another is
    // not left half shown); empty and too short ones are ignored.
    explicit SupportRedaction(QStringList secrets);

    const QStringList& secrets() const { return secrets_; }
    // `text` with kMark in place of every occurrence of every secret, and of these
    // wherever they stand: the user information of a URL ("rtmp://[redacted]@host/"), the
    // value of a URL parameter whose name names a secret ("?token=[redacted]") and the
    // text value of a JSON member whose name names one ("streamKey": "[redacted]").
    QString apply(QString text) const;
    // The same for bytes: secrets are looked for in UTF-8, and bytes that are no UTF-8
    // pass unchanged.
    QByteArray apply(QByteArray bytes) const;

private:
    QStringList secrets_;
};

} // namespace kb
