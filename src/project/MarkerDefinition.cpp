/*
 * Converts marker presets to and from JSON and chooses the list to use from stored text. Encoding
 * builds an array with toJson; decoding parses without exceptions, then decodeEntries passes each
 * element to markerDefinitionFromJson and stops at the first failure. listFromStored shares that
 * path but limits the entries during parsing and falls back to defaults. Failure reasons travel up
 * through an optional string pointer.
 */
#include "project/MarkerDefinition.h"

#include "log/Log.h"
#include "project/MarkerDefinitionJson.h"

namespace kb {

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

void setError(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
}

} // namespace

bool isCanonicalUuidText(std::string_view text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Groups of 8-4-4-4-12 put the hyphens at 8, 8+1+4 = 13, 18 and 23; the fixed length
        // already rules out braces.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !isHexDigit(text[i]))
            return false;
    }
    return true;
}

std::string uuidText(const QUuid& id)
{
    // QUuid writes lower-case digits, hence the conversion to upper case.
    return id.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

nlohmann::json toJson(const MarkerDefinition& definition)
{
    return nlohmann::json{
        {"id", uuidText(definition.id)},
        {"name", definition.name},
        {"color", std::string(rawValue(definition.color))},
    };
}

std::optional<MarkerDefinition> markerDefinitionFromJson(const nlohmann::json& value, std::string* error)
{
    if (!value.is_object()) {
        setError(error, "A marker preset is not a JSON object.");
        return std::nullopt;
    }
    const auto id = value.find("id");
    // The order matters: get_ref throws on a value that is not a string, so the type is tested
    // first. The text is checked here because QUuid::fromString reports malformed input only as a
    // null id.
    if (id == value.end() || !id->is_string() || !isCanonicalUuidText(id->get_ref<const std::string&>())) {
        setError(error, "A marker preset has no valid \"id\".");
        return std::nullopt;
    }
    const auto name = value.find("name");
    if (name == value.end() || !name->is_string()) {
        setError(error, "A marker preset has no \"name\" text.");
        return std::nullopt;
    }
    const auto color = value.find("color");
    std::optional<MarkerColor> parsed;
    if (color != value.end() && color->is_string())
        parsed = markerColorFromRawValue(color->get_ref<const std::string&>());
    // One test covers a missing key, a value that is not text and an unknown colour, since all
    // three leave `parsed` empty.
    if (!parsed) {
        setError(error, "A marker preset has no known \"color\".");
        return std::nullopt;
    }
    MarkerDefinition definition;
    definition.id = QUuid::fromString(QLatin1StringView(id->get_ref<const std::string&>()));
    definition.name = name->get<std::string>();
    definition.color = *parsed;
    return definition;
}

const std::vector<MarkerDefinition>& MarkerDefinition::defaults()
{
    // Built on the first call and shared afterwards, so every fallback in listFromStored returns
    // the same ids.
    static const std::vector<MarkerDefinition> list = {
        {QUuid::createUuid(), "Highlight", MarkerColor::green},
        {QUuid::createUuid(), "Funny", MarkerColor::yellow},
        {QUuid::createUuid(), "Do not use", MarkerColor::red},
        {QUuid::createUuid(), "Cut here", MarkerColor::orange},
    };
    return list;
}

std::string MarkerDefinition::encodeList(const std::vector<MarkerDefinition>& list)
{
    nlohmann::json array = nlohmann::json::array();
    for (const MarkerDefinition& definition : list)
        array.push_back(toJson(definition));
    // With the replace handler, invalid UTF-8 in a name becomes U+FFFD; the default handler would
    // throw.
    return array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

std::optional<std::vector<MarkerDefinition>> decodeEntries(const nlohmann::json& value, std::string* error)
{
    if (value.is_discarded() || !value.is_array()) {
        setError(error, "The marker presets are not a JSON array.");
        return std::nullopt;
    }
    std::vector<MarkerDefinition> list;
    list.reserve(value.size());
    for (const nlohmann::json& entry : value) {
        auto definition = markerDefinitionFromJson(entry, error);
        if (!definition)
            return std::nullopt;
        list.push_back(std::move(*definition));
    }
    return list;
}

} // namespace

std::optional<std::vector<MarkerDefinition>> MarkerDefinition::decodeList(std::string_view json, std::string* error)
{
    // With exceptions turned off, malformed text yields a discarded value, which decodeEntries
    // reports as not being an array.
    return decodeEntries(nlohmann::json::parse(json, nullptr, false), error);
}

std::vector<MarkerDefinition> MarkerDefinition::listFromStored(std::optional<std::string_view> storedJson,
                                                               std::size_t maxCount)
{
    // A missing list is an ordinary case and is not logged, unlike one that is present but
    // unusable.
    if (!storedJson)
        return defaults();
    // Entries of the list past `maxCount` are counted and skipped as they are read, never
    // built: a list of 100,000 costs its reading alone.
    std::size_t entries = 0;
    const nlohmann::json value = nlohmann::json::parse(
        *storedJson,
        [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
            using Event = nlohmann::json::parse_event_t;
            // The outer array is at depth 0 and its elements at depth 1. Their end events are left
            // out, or each object would count twice.
            const bool entryStarts =
                depth == 1 && (event == Event::object_start || event == Event::array_start || event == Event::value);
            // Returning false drops the element. With `maxCount` 2 and four elements, `entries`
            // reaches 4 and the last two are dropped. The whole text is still parsed, so a syntax
            // error after the kept elements also discards the list.
            return !entryStarts || ++entries <= maxCount;
        },
        false);
    std::string error;
    auto list = decodeEntries(value, &error);
    // An empty list counts as unusable, so a `maxCount` of 0 also ends in the defaults.
    if (!list || list->empty()) {
        qCWarning(Log::app, "De gemte markørdefinitioner bruges ikke (%s); standardmarkørerne gælder",
                  list ? "listen er tom" : error.c_str());
        return defaults();
    }
    if (entries > maxCount)
        qCWarning(Log::app, "De gemte markørdefinitioner er %zu; de første %zu bruges, og %zu droppes", entries,
                  maxCount, entries - maxCount);
    // Moves the vector out of the optional; returning `*list` alone would copy it.
    return std::move(*list);
}

} // namespace kb
