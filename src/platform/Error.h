#pragma once

#include <QString>

namespace kb {

// A failure as components report it: the component's error domain ("Recording",
// "TestPatternSource", ...), a numeric code and an English, user-readable message.
struct Error {
    QString domain;
    int code = 0;
    QString message;

    // The text shown to a user: the message, or the domain and code when there is none.
    QString description() const
    {
        if (!message.isEmpty())
            return message;
        return QStringLiteral("%1 error %2").arg(domain).arg(code);
    }

    bool operator==(const Error&) const = default;
};

} // namespace kb
