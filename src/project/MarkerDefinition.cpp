#include "project/MarkerDefinition.h"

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
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !isHexDigit(text[i]))
            return false;
    }
    return true;
}

std::string uuidText(const QUuid& id)
{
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
    return array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::vector<MarkerDefinition>> MarkerDefinition::decodeList(std::string_view json, std::string* error)
{
    const nlohmann::json value = nlohmann::json::parse(json, nullptr, false);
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

std::vector<MarkerDefinition> MarkerDefinition::listFromStored(const std::optional<std::string>& storedJson)
{
    if (storedJson) {
        auto list = decodeList(*storedJson);
        if (list && !list->empty())
            return std::move(*list);
    }
    return defaults();
}

} // namespace kb
