#pragma once

#include "project/MarkerDefinition.h"

#include <nlohmann/json.hpp>

// The JSON form of a marker preset as a value, for files that embed presets in their own
// JSON (show presets). Same rules as MarkerDefinition::encodeList / decodeList.
namespace kb {

nlohmann::json toJson(const MarkerDefinition& definition);

// Strict decoding of one preset object; nullopt with an English reason on failure.
std::optional<MarkerDefinition> markerDefinitionFromJson(const nlohmann::json& value, std::string* error = nullptr);

} // namespace kb
