#include "diagnostics/SupportRedaction.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <array>

namespace kb {
namespace {

constexpr std::array kSecretWords{"token", "secret", "password", "passwd", "pwd", "credential", "key", "auth", "bearer"};

bool containsAny(const QString& key, const auto& words)
{
    return std::any_of(words.begin(), words.end(),
                       [&](const char* word) { return key.contains(QLatin1String(word), Qt::CaseInsensitive); });
}

QString secretWordPattern()
{
    QStringList words;
    for (const char* word : kSecretWords)
        words << QString::fromLatin1(word);
    return QStringLiteral("(?:%1)").arg(words.join(QLatin1Char('|')));
}

struct Rule {
    QRegularExpression pattern;
    QString replacement;
};

// Characters that end a URL, a name or a value in running text.
const QString& endCharacters()
{
    static const QString end = QStringLiteral(" \\t\\r\\n\"'<>");
    return end;
}

// "scheme://user:password@host": the scheme, then everything up to the last "@" of the
// authority (the user information, captured).
const QRegularExpression& userInfoPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("\\b([A-Za-z][A-Za-z0-9+.\\-]{0,31}://)([^/?#%1]*)@").arg(endCharacters()));
    return pattern;
}

// The forms a secret takes in any text. The patterns are ASCII and name their white
// space, so that they work alike on text and on bytes read as Latin-1; names are bounded
// so that a long run of text without an end costs linear time.
const std::array<Rule, 3>& rules()
{
    static const QString& end = endCharacters();
    static const QString word = secretWordPattern();
    static const QString mark = QLatin1String(SupportRedaction::kMark);
    static const std::array<Rule, 3> made{{
        // "rtmp://[redacted]@host/".
        {userInfoPattern(), QStringLiteral("\\1%1@").arg(mark)},
        // "?access_token=…", "&streamKey=…", "#auth=…".
        {QRegularExpression(QStringLiteral("([?&;#][^=&;#?%1]{0,64}%2[^=&;#?%1]{0,64}=)[^&;#%1]+").arg(end, word),
                            QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("\\1%1").arg(mark)},
        // "streamKey": "…" at any depth of JSON.
        {QRegularExpression(QStringLiteral("(\"[^\"\\\\\\r\\n]{0,64}%1[^\"\\\\\\r\\n]{0,64}\"[ \\t\\r\\n]*:[ \\t\\r\\n]*\")"
                                           "(?:[^\"\\\\\\r\\n]|\\\\.)+\"")
                                .arg(word),
                            QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("\\1%1\"").arg(mark)},
    }};
    return made;
}

QString withoutSecretForms(QString text)
{
    for (const Rule& rule : rules())
        text.replace(rule.pattern, rule.replacement);
    return text;
}

} // namespace

bool SupportRedaction::namesSecret(const QString& key)
{
    return containsAny(key, kSecretWords);
}

bool SupportRedaction::isFilteredKey(const QString& key)
{
    static constexpr std::array kSystemWords{"Apple", "NS", "com.apple", "WebKit", "AK"};
    return namesSecret(key) || containsAny(key, kSystemWords);
}

QStringList SupportRedaction::urlPasswords(const QString& text)
{
    QStringList passwords;
    if (!text.contains(QLatin1String("://")))
        return passwords;
    for (auto match = userInfoPattern().globalMatch(text); match.hasNext();) {
        const QString userInfo = match.next().captured(2);
        const qsizetype colon = userInfo.indexOf(QLatin1Char(':'));
        if (colon < 0 || colon + 1 == userInfo.size())
            continue;
        const QString password = userInfo.mid(colon + 1);
        passwords << password;
        const QString decoded = QUrl::fromPercentEncoding(password.toUtf8());
        if (decoded != password)
            passwords << decoded;
    }
    return passwords;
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
    return withoutSecretForms(std::move(text));
}

QByteArray SupportRedaction::apply(QByteArray bytes) const
{
    for (const QString& secret : secrets_)
        bytes.replace(secret.toUtf8(), QByteArray(kMark));
    // Latin-1 gives every byte one character and back, so nothing else changes.
    return withoutSecretForms(QString::fromLatin1(bytes)).toLatin1();
}

} // namespace kb
