#pragma once

#include <nlohmann/json.hpp>

#include <string>

// JSON text in the layout of the platform encoder our files follow: two-space
// indentation, `"key" : value`, every member and element on its own line, an empty
// array as "[", an empty line and "]", "/" escaped as "\/", control characters as
// \b \f \n \r \t or \u00xx, everything else as UTF-8; no line feed at the end.
// Object members come out in byte order of their keys (nlohmann::json keeps them
// sorted). Numbers: integers in decimal, doubles in their shortest round-trip form
// without a trailing ".0" (48000, 0.25, 1e-05).
namespace kb::JsonText {

// Non-finite doubles must not reach this; they are written as "null".
std::string pretty(const nlohmann::json& value);

// The shortest text that reads back as exactly `value` (finite), as written above.
std::string formatDouble(double value);

} // namespace kb::JsonText
