/*
 * Builds the errors a sound decode reports and takes ownership of the decoded samples.
 */
#include "capture/audio/SoundboardClip.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kb {

Error SoundboardError::tooLongError(double seconds)
{
    // 754 seconds give 12 minutes; a negative length counts as 0.
    const auto minutes = static_cast<long long>(std::max(0.0, seconds) / 60.0);
    QString text = QString::fromUtf8(kTooLongText).replace(QLatin1String("%lld"), QString::number(minutes));
    return Error{QString::fromLatin1(kDomain), tooLong, std::move(text)};
}

Error SoundboardError::make(Code code)
{
    QString text;
    switch (code) {
    // No length is known here, so the text says 0 minutes; a caller that knows it uses
    // tooLongError().
    case tooLong:
        return tooLongError(0);
    case emptyFile:
        text = QString::fromLatin1(kEmptyFileText);
        break;
    case unsupportedFormat:
        text = QString::fromLatin1(kUnsupportedFormatText);
        break;
    case notFound:
        text = QStringLiteral("The file cannot be found.");
        break;
    case unreadable:
        text = QStringLiteral("The file cannot be read.");
        break;
    }
    return Error{QString::fromLatin1(kDomain), code, text};
}

// The parameter left is empty once moved from, so a null right copies the member left_, which is
// declared, and so initialised, before right_. left itself must not be null, as the accessors
// dereference it.
SoundboardClip::SoundboardClip(QUuid soundID, Samples left, Samples right, double sampleRate)
    : soundID_(soundID)
    , left_(std::move(left))
    , right_(right ? std::move(right) : left_)
    , sampleRate_(sampleRate)
{
}

} // namespace kb
