/*
 * Turns the text of KESTRELBLOOM_VIRTUAL_AUDIO into device setups and supplies the default pair of
 * devices. The text is split at commas and each entry at its last colon; one pattern then checks
 * everything after the colon, and a second one walks through the options. The first entry that
 * cannot be read ends the parse with an error that quotes it, so a caller gets either the full
 * list or none of it.
 */
#include "platform/audio/virtual/VirtualDeviceSetup.h"

#include "platform/audio/AudioSystemErrors.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace kb {
namespace {

constexpr int kMaxChannels = 64;

// Both texts go in through a single arg() call, so a "%2" typed inside an entry is shown as it is
// and not replaced.
Error unreadable(const QString& entry, const QString& why)
{
    return AudioSystemErrors::make(
        AudioSystemErrors::invalidRequest,
        QStringLiteral("KESTRELBLOOM_VIRTUAL_AUDIO: cannot read \u201c%1\u201d (%2; expected Name:channels, "
                       "e.g. \u201cStudio Mic:2\u201d).")
            .arg(entry, why));
}

} // namespace

// These names are also the words the parser accepts after "~". A new signal needs a case here and
// a place in the parser's list of signals, and its name must be lower-case letters to match the
// patterns.
QString virtualSignalName(VirtualSignal signal)
{
    switch (signal) {
    case VirtualSignal::silence:
        return QStringLiteral("silence");
    case VirtualSignal::tone:
        return QStringLiteral("tone");
    case VirtualSignal::noise:
        return QStringLiteral("noise");
    case VirtualSignal::impulses:
        return QStringLiteral("impulses");
    }
    return {};
}

std::vector<VirtualDeviceSetup> defaultVirtualDevices()
{
    VirtualDeviceSetup input;
    input.name = QStringLiteral("Virtual Input");
    input.inputChannels = 2;
    VirtualDeviceSetup output;
    output.name = QStringLiteral("Virtual Output");
    output.outputChannels = 2;
    return {input, output};
}

AudioResult<std::vector<VirtualDeviceSetup>> parseVirtualDevices(const QString& text)
{
    // channels, then modifiers in any order.
    static const QRegularExpression tail(QStringLiteral(
        R"(^(\d+)((?:@\d+(?:\.\d+)?!?|[+-]\d+(?:\.\d+)?ppm|~[a-z]+\d*|/(?:in|out|io)|\^\d+)*)$)"));
    // Has to list the same alternatives as the tail pattern. An option that only the tail pattern
    // knew would pass the check and then be skipped without an error.
    static const QRegularExpression modifier(QStringLiteral(R"(@\d+(?:\.\d+)?!?|[+-]\d+(?:\.\d+)?ppm|~[a-z]+\d*|/(?:in|out|io)|\^\d+)"));

    std::vector<VirtualDeviceSetup> devices;
    for (const QString& rawEntry : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString entry = rawEntry.trimmed();
        if (entry.isEmpty())
            continue;
        // Splitting at the last colon lets a name contain colons: "USB: Mic:2" gives the name
        // "USB: Mic" and 2 channels. An entry that begins with its only colon is refused as well.
        const auto colon = entry.lastIndexOf(QLatin1Char(':'));
        if (colon <= 0)
            return unreadable(entry, QStringLiteral("no name or no channel count"));
        VirtualDeviceSetup spec;
        spec.name = entry.left(colon).trimmed();
        if (spec.name.isEmpty())
            return unreadable(entry, QStringLiteral("the name is empty"));
        const auto match = tail.match(entry.mid(colon + 1).trimmed());
        if (!match.hasMatch())
            return unreadable(entry, QStringLiteral("the channel count or an option is not understood"));
        // toInt() gives 0 for a number too large for an int, so the range check below refuses that
        // too.
        const int channels = match.captured(1).toInt();
        if (channels < 1 || channels > kMaxChannels)
            return unreadable(entry, QStringLiteral("channels must be 1 to %1").arg(kMaxChannels));
        QString direction = QStringLiteral("in");
        auto it = modifier.globalMatch(match.captured(2));
        // Options apply from left to right and a later one of the same kind wins: "2@44100!@48000"
        // ends at 48000 with the rate no longer fixed.
        while (it.hasNext()) {
            const QString m = it.next().captured(0);
            if (m.startsWith(QLatin1Char('@'))) {
                spec.fixedRate = m.endsWith(QLatin1Char('!'));
                spec.sampleRate = (spec.fixedRate ? m.mid(1).chopped(1) : m.mid(1)).toDouble();
                if (spec.sampleRate < 8000 || spec.sampleRate > 384000)
                    return unreadable(entry, QStringLiteral("the rate must be 8000 to 384000 Hz"));
            } else if (m.endsWith(QLatin1String("ppm"))) {
                // "-120.5ppm" loses its last three characters and becomes -120.5; the sign stays
                // part of the number.
                spec.skewPpm = m.chopped(3).toDouble();
                if (!std::isfinite(spec.skewPpm) || std::fabs(spec.skewPpm) > 10000)
                    return unreadable(entry, QStringLiteral("the skew must be within \u00b110000 ppm"));
            } else if (m.startsWith(QLatin1Char('~'))) {
                QString name = m.mid(1);
                // "~tone440" splits at index 4 into "tone" and 440. Without digits the index is -1
                // and toneHz keeps its default, while "~noise5" is refused.
                if (const auto digits = name.indexOf(QRegularExpression(QStringLiteral(R"(\d)"))); digits > 0) {
                    if (name.left(digits) != virtualSignalName(VirtualSignal::tone))
                        return unreadable(entry, QStringLiteral("only a tone takes a pitch"));
                    spec.toneHz = name.mid(digits).toInt();
                    if (spec.toneHz < 1 || spec.toneHz > 20000)
                        return unreadable(entry, QStringLiteral("the tone must be 1 to 20000 Hz"));
                    name = name.left(digits);
                }
                bool known = false;
                for (auto s : {VirtualSignal::silence, VirtualSignal::tone, VirtualSignal::noise, VirtualSignal::impulses})
                    if (virtualSignalName(s) == name) {
                        spec.signal = s;
                        known = true;
                    }
                if (!known)
                    return unreadable(entry, QStringLiteral("unknown signal \u201c%1\u201d").arg(name));
            } else if (m.startsWith(QLatin1Char('/'))) {
                direction = m.mid(1);
            } else if (m.startsWith(QLatin1Char('^'))) {
                // Checked against this entry's own channel count: "2^8" is accepted and "8^2" is
                // not.
                spec.widestInputChannels = m.mid(1).toInt();
                if (spec.widestInputChannels < channels || spec.widestInputChannels > kMaxChannels)
                    return unreadable(entry, QStringLiteral("the widest format must be %1 to %2 channels")
                                                 .arg(channels)
                                                 .arg(kMaxChannels));
            }
        }
        // The two tests are negative so that "io" passes both and gets the same count in each
        // direction, while "in" and "out" pass one each.
        if (direction != QLatin1String("out"))
            spec.inputChannels = channels;
        if (direction != QLatin1String("in"))
            spec.outputChannels = channels;
        devices.push_back(spec);
    }
    // Reached with text such as " , ", where each entry is blank and was skipped.
    if (devices.empty())
        return unreadable(text, QStringLiteral("no devices listed"));
    return devices;
}

} // namespace kb
