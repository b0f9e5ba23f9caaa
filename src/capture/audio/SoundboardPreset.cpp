/*
 * Turns the sound list into compact JSON text and back. Encoding writes each sound into an ordered
 * JSON object. Decoding parses the text, hands the parsed value to the second overload and builds
 * one sound per entry through small checking helpers. These throw at the first missing key or
 * wrong type, and that overload catches the exception and returns it as an error.
 */
#include "capture/audio/SoundboardSound.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace kb {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

struct PresetDecodeError {
    QString message;
};

const json& requiredKey(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end())
        throw PresetDecodeError{QStringLiteral("The key \u201c%1\u201d is missing.").arg(QLatin1String(key))};
    return *it;
}

QString stringAt(const json& object, const char* key)
{
    const json& value = requiredKey(object, key);
    if (!value.is_string())
        throw PresetDecodeError{QStringLiteral("\u201c%1\u201d is not a string.").arg(QLatin1String(key))};
    return QString::fromStdString(value.get<std::string>());
}

SoundboardSound decodeSound(const json& object)
{
    if (!object.is_object())
        throw PresetDecodeError{QStringLiteral("A sound entry is not an object.")};
    SoundboardSound sound;
    const QString idText = stringAt(object, "id");
    // fromString also reads the 38-character form in braces and gives a null UUID for text it
    // cannot read, so both length and null are checked.
    sound.id = QUuid::fromString(idText);
    // Only the plain 36-character form (8-4-4-4-12), as the list is written.
    if (idText.size() != 36 || sound.id.isNull())
        throw PresetDecodeError{QStringLiteral("\u201c%1\u201d is not a UUID.").arg(idText)};
    sound.name = stringAt(object, "name");
    sound.filePath = stringAt(object, "filePath");
    const json& gain = requiredKey(object, "gainDB");
    // Integers count as numbers too: encode() writes a gain of -6.0 as -6, which is read back here
    // as -6.0.
    if (!gain.is_number())
        throw PresetDecodeError{QStringLiteral("\u201cgainDB\u201d is not a number.")};
    sound.gainDB = gain.get<double>();
    const json& loop = requiredKey(object, "loop");
    if (!loop.is_boolean())
        throw PresetDecodeError{QStringLiteral("\u201cloop\u201d is not true or false.")};
    sound.loop = loop.get<bool>();
    return sound;
}

Error presetFailure(const QString& message)
{
    return Error{QStringLiteral("SoundboardPreset"), 1, message};
}

} // namespace

QByteArray SoundboardPreset::encode() const
{
    // The ordered type keeps keys as inserted; plain json would sort them by name.
    ordered_json list = ordered_json::array();
    for (const auto& sound : sounds) {
        ordered_json entry;
        entry["id"] = sound.id.toString(QUuid::WithoutBraces).toUpper().toStdString();
        entry["name"] = sound.name.toStdString();
        entry["filePath"] = sound.filePath.toStdString();
        // JSON has no form for a gain that is not finite (it would make the list
        // unreadable): stored as 0. Whole numbers are written without a fraction.
        const double gain = std::isfinite(sound.gainDB) ? sound.gainDB : 0.0;
        // -6.0 is written as -6, while -6.5 stays -6.5. The bound keeps the cast within the 64-bit
        // integer range; larger whole values are written as doubles.
        if (std::trunc(gain) == gain && std::fabs(gain) < 1e15)
            entry["gainDB"] = static_cast<std::int64_t>(gain);
        else
            entry["gainDB"] = gain;
        entry["loop"] = sound.loop;
        list.push_back(std::move(entry));
    }
    ordered_json document;
    document["sounds"] = std::move(list);
    // Bytes that are not valid UTF-8 are replaced; the default handler would throw instead.
    return QByteArray::fromStdString(document.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
}

AudioResult<SoundboardPreset> SoundboardPreset::decode(const QByteArray& text)
{
    // With exceptions off, malformed or empty text yields a discarded value, tested below, rather
    // than a throw.
    const json document = json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (document.is_discarded())
        return presetFailure(QStringLiteral("The stored sounds are not valid JSON."));
    return decode(document);
}

AudioResult<SoundboardPreset> SoundboardPreset::decode(const json& document)
{
    if (!document.is_object())
        return presetFailure(QStringLiteral("The stored sounds are not an object."));
    SoundboardPreset preset;
    try {
        const json& sounds = requiredKey(document, "sounds");
        if (!sounds.is_array())
            return presetFailure(QStringLiteral("\u201csounds\u201d is not a list."));
        // An empty array succeeds with an empty preset; a throw at the third entry discards the
        // two sounds already added.
        for (const auto& entry : sounds)
            preset.sounds.push_back(decodeSound(entry));
    } catch (const PresetDecodeError& error) {
        return presetFailure(error.message);
    } catch (const json::exception& error) {
        return presetFailure(QString::fromUtf8(error.what()));
    }
    return preset;
}

} // namespace kb
