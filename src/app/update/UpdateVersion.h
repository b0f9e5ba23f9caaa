#pragma once

#include <QString>

#include <optional>

namespace kb::UpdateVersion {

// Compares two dotted versions ("1.10.2" against "1.9"): negative, zero or positive as
// `a` is older, the same or newer. Missing parts count as 0 ("1.2" equals "1.2.0").
// None when either is not 1 to 4 dot-separated runs of up to 9 digits each (no sign,
// no letters, no spaces inside), so a feed cannot claim "2.0-beta" or "v3".
std::optional<int> compare(const QString& a, const QString& b);

// True when `text` is a version compare() accepts.
bool isValid(const QString& text);

} // namespace kb::UpdateVersion
