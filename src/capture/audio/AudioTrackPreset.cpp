/*
 * Converts lists of track presets to compact JSON text and back. Decoding parses the text, checks
 * that it is a list and passes each entry to decodeOne(), whose helpers check presence and type.
 * The helpers report a problem by throwing, and decodeList() turns that into an error result, so
 * these exceptions end there. Name, armed state and gain are required; the other fields may be
 * absent and then keep the preset's defaults.
 */
#include "capture/audio/AudioTrackPreset.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace kb {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Carries a message from the helpers up to decodeList(). It does not derive from json::exception,
// which is why decodeList() has a catch clause for each.
struct DecodeError {
    QString message;
};

Error failure(const QString& message)
{
    return Error{QStringLiteral("AudioTrackPreset"), 1, message};
}

// An explicit null counts as absent, so an optional field stored as null is skipped rather than
// rejected for its type.
bool present(const json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && !it->is_null();
}

// The returned reference points into the object, so it is valid only while the parsed document
// lives and stays unmodified.
const json& required(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        throw DecodeError{QStringLiteral("The key \u201c%1\u201d is missing.").arg(QLatin1String(key))};
    return *it;
}

QString asString(const json& value, const char* key)
{
    if (!value.is_string())
        throw DecodeError{QStringLiteral("\u201c%1\u201d is not a string.").arg(QLatin1String(key))};
    return QString::fromStdString(value.get<std::string>());
}

bool asBool(const json& value, const char* key)
{
    if (!value.is_boolean())
        throw DecodeError{QStringLiteral("\u201c%1\u201d is not true or false.").arg(QLatin1String(key))};
    return value.get<bool>();
}

// Takes integers as well as fractions, since JSON makes no difference between them: a gain written
// as -6 reads as -6.0.
double asNumber(const json& value, const char* key)
{
    if (!value.is_number())
        throw DecodeError{QStringLiteral("\u201c%1\u201d is not a number.").arg(QLatin1String(key))};
    return value.get<double>();
}

// Integers, and numbers with no fraction that fit (as JSON writers may print 2.0).
std::int64_t asInteger(const json& value, const char* key)
{
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // The limit lies just below 2^63 (about 9.223e18), beyond which the cast would be
        // undefined. So 2.0 becomes 2, while 2.5 and 1e19 are rejected.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18)
            return static_cast<std::int64_t>(d);
    }
    throw DecodeError{QStringLiteral("\u201c%1\u201d is not a whole number.").arg(QLatin1String(key))};
}

// Optional fields are lenient about absence but not about type: without colorIndex the entry
// decodes, with colorIndex as a string it fails.
AudioTrackPreset decodeOne(const json& object)
{
    if (!object.is_object())
        throw DecodeError{QStringLiteral("A track entry is not an object.")};
    AudioTrackPreset preset;
    preset.name = asString(required(object, "name"), "name");
    preset.isArmed = asBool(required(object, "isArmed"), "isArmed");
    preset.gainDB = asNumber(required(object, "gainDB"), "gainDB");
    if (present(object, "input")) {
        const json& input = object.at("input");
        if (!input.is_object())
            throw DecodeError{QStringLiteral("\u201cinput\u201d is not an object.")};
        preset.input = AudioInputSelection{asString(required(input, "deviceUID"), "deviceUID"),
                                           asInteger(required(input, "channel"), "channel")};
    }
    if (present(object, "colorIndex"))
        preset.colorIndex = asInteger(object.at("colorIndex"), "colorIndex");
    if (present(object, "channelCount"))
        preset.channelCount = asInteger(object.at("channelCount"), "channelCount");
    if (present(object, "isSoundboard"))
        preset.isSoundboard = asBool(object.at("isSoundboard"), "isSoundboard");
    return preset;
}

} // namespace

QByteArray AudioTrackPreset::encodeList(const std::vector<AudioTrackPreset>& presets)
{
    // The ordered variant keeps keys in the order they are inserted below; the plain json type
    // would sort them by name.
    ordered_json list = ordered_json::array();
    for (const auto& p : presets) {
        ordered_json object;
        object["name"] = p.name.toStdString();
        if (p.input)
            object["input"] = ordered_json{{"deviceUID", p.input->deviceUID.toStdString()}, {"channel", p.input->channel}};
        object["isArmed"] = p.isArmed;
        // JSON has no form for a gain that is not a finite number (it would come back as
        // null and make the whole stored list unreadable): such a gain is stored as 0 dB.
        object["gainDB"] = std::isfinite(p.gainDB) ? p.gainDB : 0.0;
        // Unset optionals are left out instead of written with a default, so decoding can still
        // tell "not stored" from a stored 0 or false.
        if (p.colorIndex)
            object["colorIndex"] = *p.colorIndex;
        if (p.channelCount)
            object["channelCount"] = *p.channelCount;
        if (p.isSoundboard)
            object["isSoundboard"] = *p.isSoundboard;
        list.push_back(std::move(object));
    }
    // Names that are not valid UTF-8 are written with replacement characters, not dropped.
    const std::string text = list.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    return QByteArray::fromStdString(text);
}

AudioResult<std::vector<AudioTrackPreset>> AudioTrackPreset::decodeList(const QByteArray& text)
{
    // The last argument turns parse exceptions off: malformed text yields a discarded value, which
    // has to be tested before the document is used.
    const json document = json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (document.is_discarded())
        return failure(QStringLiteral("The stored tracks are not valid JSON."));
    return decodeList(document);
}

AudioResult<std::vector<AudioTrackPreset>> AudioTrackPreset::decodeList(const json& document)
{
    if (!document.is_array())
        return failure(QStringLiteral("The stored tracks are not a list."));
    std::vector<AudioTrackPreset> presets;
    try {
        // The first bad entry rejects the whole list: if the second of three tracks lacks its
        // name, the caller gets the error and none of the presets.
        for (const auto& entry : document)
            presets.push_back(decodeOne(entry));
    } catch (const DecodeError& error) {
        return failure(error.message);
    } catch (const json::exception& error) {
        return failure(QString::fromUtf8(error.what()));
    }
    return presets;
}

} // namespace kb
