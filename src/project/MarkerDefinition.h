#pragma once

#include "project/MarkerColor.h"

#include <QUuid>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kb {

// A marker preset: a named, coloured kind of marker. A marker set during a recording
// carries the preset's name and colour text. Two presets are equal when id, name and
// colour are all equal.
//
// Stored form: a JSON object with exactly "id" (canonical UUID text, upper case when we
// write it), "name" and "color" (the colour's text). The settings keep a list of them as
// a compact JSON array; show presets embed the same objects (MarkerDefinitionJson.h).
struct MarkerDefinition {
    QUuid id;
    std::string name;
    MarkerColor color = MarkerColor::green;

    bool operator==(const MarkerDefinition&) const = default;

    // "Highlight" (green), "Funny" (yellow), "Do not use" (red), "Cut here" (orange), each
    // with a random id made once per process, so the ids are stable until the next run.
    // Thread-safe.
    static const std::vector<MarkerDefinition>& defaults();

    // The list as a compact JSON array.
    static std::string encodeList(const std::vector<MarkerDefinition>& list);

    // Decodes a JSON array of presets. Strict: a missing key, a wrong type, a malformed
    // UUID or an unknown colour in any entry fails the whole list (nullopt, with an English
    // reason in `error` when given). Unknown keys are ignored.
    static std::optional<std::vector<MarkerDefinition>> decodeList(std::string_view json,
                                                                   std::string* error = nullptr);

    // The settings' loading rule: the first `maxCount` presets of the stored list when it
    // is present, they decode and they are not none; otherwise `defaults()`. One of them
    // that cannot be read fails the whole list; the presets after them are dropped
    // unread. A stored list that is not used, and the presets dropped, are logged.
    static std::vector<MarkerDefinition> listFromStored(std::optional<std::string_view> storedJson,
                                                        std::size_t maxCount);
};

// Whether `text` is a UUID in canonical form: 36 characters, hexadecimal digits (either
// case) in groups of 8-4-4-4-12 joined by hyphens, nothing around it.
bool isCanonicalUuidText(std::string_view text);

// A UUID as canonical upper-case text ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").
std::string uuidText(const QUuid& id);

} // namespace kb
