/*
 * Turns a ShowPreset into its JSON text and back. Reading runs from decode(), which checks nesting
 * and syntax, through fromJson() to decodeObject(), where small typed readers throw Invalid at the
 * first problem. fromJson() catches that and passes the reason on, so a preset comes out whole or
 * not at all. Writing happens in encode(), whose keys and value forms must stay matched to what
 * decodeObject() reads; a key changed on one side alone makes saved files unreadable or drops
 * data.
 */
#include "app/presets/ShowPreset.h"

#include "platform/BoundedJsonFile.h"
#include "project/MarkerDefinitionJson.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <string>
#include <string_view>

namespace kb {
namespace {

using json = nlohmann::json;

// Decoding stops at the first problem; the reason goes into the caller's text.
struct Invalid {
    // Reaches the caller's `error` unchanged. Invalid has no base class, so a handler for
    // std::exception would not catch it.
    std::string reason;
};

// The reference points into `object`, which must outlive its use. A key that is present but null
// passes here; text(), number() and array() then refuse it as a wrong type.
const json& required(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end())
        throw Invalid{std::string("The key \"") + key + "\" is missing."};
    return *it;
}

// An optional key: absent or null read as none.
const json* optionalValue(const json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

QString text(const json& value, const char* key)
{
    if (!value.is_string())
        throw Invalid{std::string("\"") + key + "\" is not a text."};
    return QString::fromStdString(value.get<std::string>());
}

// Whole numbers pass too: 1 reads as 1.0. Ranges are not checked here but left to the code that
// applies the preset.
double number(const json& value, const char* key)
{
    if (!value.is_number())
        throw Invalid{std::string("\"") + key + "\" is not a number."};
    return value.get<double>();
}

const json& array(const json& value, const char* key)
{
    if (!value.is_array())
        throw Invalid{std::string("\"") + key + "\" is not a list."};
    return value;
}

std::vector<std::int64_t> deckLinkIDs(const json& value)
{
    std::vector<std::int64_t> ids;
    for (const auto& entry : array(value, "deckLinkSourceIDs")) {
        // The parser stores non-negative integers as unsigned, so the upper bound needs its own
        // test: 9223372036854775807 passes, while 9223372036854775808 would turn negative in the
        // conversion below. Fractions, and integers too large for 64 bits, arrive as floating
        // point and fail the first test.
        const bool fits = entry.is_number_integer() &&
                          (!entry.is_number_unsigned() ||
                           entry.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()));
        if (!fits)
            throw Invalid{"A DeckLink id is not a 64-bit integer."};
        ids.push_back(entry.get<std::int64_t>());
    }
    return ids;
}

std::vector<MarkerDefinition> markers(const json& value)
{
    std::vector<MarkerDefinition> list;
    for (const auto& entry : array(value, "markerDefinitions")) {
        std::string reason;
        auto definition = markerDefinitionFromJson(entry, &reason);
        // One bad marker refuses the whole preset rather than being skipped, so a later save
        // cannot silently lose it.
        if (!definition)
            throw Invalid{reason};
        list.push_back(std::move(*definition));
    }
    return list;
}

std::vector<AudioTrackPreset> tracks(const json& value)
{
    auto decoded = AudioTrackPreset::decodeList(array(value, "audioTracks"));
    if (!decoded)
        throw Invalid{decoded.error().message.toStdString()};
    return std::move(decoded).value();
}

// Keeps the file's order and any duplicates. "identifier" is required for every kind, so a test
// pattern must carry it too, as an empty text.
std::vector<ManualSourceRef> manualSources(const json& value)
{
    std::vector<ManualSourceRef> list;
    for (const auto& entry : array(value, "manualSources")) {
        if (!entry.is_object())
            throw Invalid{"A manual source is not a JSON object."};
        const QString kindText = text(required(entry, "kind"), "kind");
        const auto kind = ManualSourceRef::kindFromRawValue(kindText);
        if (!kind)
            throw Invalid{"A manual source has the unknown kind \"" + kindText.toStdString() + "\"."};
        list.push_back({*kind, text(required(entry, "identifier"), "identifier")});
    }
    return list;
}

SoundboardPreset soundboard(const json& value)
{
    if (!value.is_object())
        throw Invalid{"\"soundboard\" is not a JSON object."};
    auto decoded = SoundboardPreset::decode(value);
    if (!decoded)
        throw Invalid{decoded.error().message.toStdString()};
    return std::move(decoded).value();
}

ShowPreset decodeObject(const json& document)
{
    if (!document.is_object())
        throw Invalid{"The preset is not a JSON object."};
    // The keys are read in a fixed order and the first fault ends the work: a file lacking both
    // "name" and "codec" reports only "name".
    ShowPreset preset;
    const QString idText = text(required(document, "id"), "id");
    // Checked on the text because QUuid::fromString() reports malformed input only by returning a
    // null id, which would then become the preset's id and file name.
    if (!isCanonicalUuidText(idText.toStdString()))
        throw Invalid{"\"id\" is not a UUID."};
    preset.id = QUuid::fromString(idText);
    preset.name = text(required(document, "name"), "name");
    preset.sessionName = text(required(document, "sessionName"), "sessionName");
    preset.codec = text(required(document, "codec"), "codec");
    const auto quality = RecordingQuality::fromJson(required(document, "quality"));
    if (!quality)
        throw Invalid{"\"quality\" is not a recording quality."};
    preset.quality = *quality;
    preset.storagePath = text(required(document, "storagePath"), "storagePath");
    preset.transitionStyle = text(required(document, "transitionStyle"), "transitionStyle");
    preset.fadeDuration = number(required(document, "fadeDuration"), "fadeDuration");
    preset.sourceTileMinWidth = number(required(document, "sourceTileMinWidth"), "sourceTileMinWidth");
    preset.markerDefinitions = markers(required(document, "markerDefinitions"));
    preset.audioTracks = tracks(required(document, "audioTracks"));
    preset.deckLinkSourceIDs = deckLinkIDs(required(document, "deckLinkSourceIDs"));
    // A missing or null key leaves the field as none, while [] gives an empty list; the two stay
    // distinct, and encode() writes them differently.
    if (const json* manual = optionalValue(document, "manualSources"))
        preset.manualSources = manualSources(*manual);
    if (const json* sounds = optionalValue(document, "soundboard"))
        preset.soundboard = soundboard(*sounds);
    return preset;
}

} // namespace

// These texts are part of the file format; changing one makes existing files with that kind
// unreadable.
QString ManualSourceRef::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::camera:
        return QStringLiteral("camera");
    case Kind::ndi:
        return QStringLiteral("ndi");
    case Kind::testPattern:
        return QStringLiteral("testPattern");
    }
    // Reached only with a value outside the enumeration. The switch has no default, so compilers
    // can warn when a new kind lacks its text.
    return {};
}

std::optional<ManualSourceRef::Kind> ManualSourceRef::kindFromRawValue(const QString& raw)
{
    // Compares against rawValue() so that both directions share one set of texts. A new kind must
    // be added to this list as well, or files naming it are refused.
    for (const Kind kind : {Kind::camera, Kind::ndi, Kind::testPattern}) {
        if (raw == rawValue(kind))
            return kind;
    }
    return std::nullopt;
}

// The name plays no part, so renaming a preset keeps its file, and two presets with the same id
// share one file name.
QString ShowPreset::fileName() const
{
    return QString::fromStdString(uuidText(id)) + QLatin1Char('.') + QLatin1String(kFileExtension);
}

QByteArray ShowPreset::encode() const
{
    // nlohmann's objects are ordered maps, so the keys come out sorted at every level.
    json document = json::object();
    document["id"] = uuidText(id);
    document["name"] = name.toStdString();
    document["sessionName"] = sessionName.toStdString();
    document["codec"] = codec.toStdString();
    document["quality"] = quality.toJson();
    document["storagePath"] = storagePath.toStdString();
    document["transitionStyle"] = transitionStyle.toStdString();
    document["fadeDuration"] = fadeDuration;
    document["sourceTileMinWidth"] = sourceTileMinWidth;
    json markerList = json::array();
    for (const auto& definition : markerDefinitions)
        markerList.push_back(toJson(definition));
    document["markerDefinitions"] = std::move(markerList);
    // The track list encodes itself to JSON text; parsing that again nests it as a real array
    // instead of one long quoted string. The soundboard below is handled the same way.
    document["audioTracks"] = json::parse(AudioTrackPreset::encodeList(audioTracks).toStdString());
    document["deckLinkSourceIDs"] = deckLinkSourceIDs;
    if (manualSources) {
        json list = json::array();
        // Each entry becomes an object, not an array of arrays, because nlohmann reads a braced
        // list of pairs that start with a string as keys and values.
        for (const auto& ref : *manualSources)
            list.push_back({{"kind", ManualSourceRef::rawValue(ref.kind).toStdString()},
                            {"identifier", ref.identifier.toStdString()}});
        document["manualSources"] = std::move(list);
    }
    if (soundboard)
        document["soundboard"] = json::parse(soundboard->encode().toStdString());
    // Indents by two spaces and leaves non-ASCII characters as UTF-8. With the replace handler,
    // invalid UTF-8 becomes U+FFFD; the default handler would throw.
    return QByteArray::fromStdString(document.dump(2, ' ', false, json::error_handler_t::replace));
}

std::optional<ShowPreset> ShowPreset::decode(const QByteArray& bytes, std::string* error)
{
    // Looked at before parsing: a crafted file may nest deeply enough to exhaust the stack
    // of anything that walks the parsed document recursively.
    if (BoundedJsonFile::nestsDeeperThan(std::string_view(bytes.constData(), std::size_t(bytes.size())),
                                         kMaxNestingDepth)) {
        if (error)
            *error = "The file is nested more than " + std::to_string(kMaxNestingDepth) + " levels deep.";
        return std::nullopt;
    }
    // With exceptions turned off, a syntax error gives a discarded value, which has to be tested
    // before the document is used.
    const json document = json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (document.is_discarded()) {
        if (error)
            *error = "The file is not valid JSON.";
        return std::nullopt;
    }
    return fromJson(document, error);
}

std::optional<ShowPreset> ShowPreset::fromJson(const nlohmann::json& document, std::string* error)
{
    // Both the readers' own Invalid and the library's exceptions end here as none with a reason.
    // On success `error` is left untouched, so callers should judge by the result.
    try {
        return decodeObject(document);
    } catch (const Invalid& invalid) {
        if (error)
            *error = invalid.reason;
    } catch (const json::exception& failure) {
        if (error)
            *error = failure.what();
    }
    return std::nullopt;
}

} // namespace kb
