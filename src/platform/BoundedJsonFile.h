#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <string_view>

namespace kb {

// One JSON file read without trusting it: it may be missing, unreadable, not a regular
// file, far too large or nested deeply enough to exhaust the stack of code that walks
// it recursively (writing it back does). Reading never blocks on a pipe or device put in
// the file's place and never holds more than `maxBytes` + 1 bytes.
struct BoundedJsonFile {
    enum class Outcome {
        absent,     // nothing at the path
        unreadable, // something is there but could not be read: leave it alone
        damaged,    // read, but too large, too deep or not JSON
        read,       // `value` holds the parsed document
    };

    Outcome outcome = Outcome::absent;
    nlohmann::json value;
    // Why the file was unreadable or damaged, in words for the (Danish) log.
    QString reason;

    static BoundedJsonFile read(const QString& path, qint64 maxBytes, int maxDepth);

    // Whether brackets and braces outside strings nest deeper than `maxDepth`; looks at
    // the text only (no parsing), so it is safe on any input.
    static bool nestsDeeperThan(std::string_view text, int maxDepth);
};

} // namespace kb
