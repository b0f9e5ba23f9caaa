#pragma once

#include <cstdio>
#include <map>
#include <string>

namespace kb::bench {

// Figures the runs leave behind by name ("…, worst (s, target <= 3)"), printed as one
// summary after the last run so that they are not lost among benchmark's own lines.
inline std::map<std::string, double>& namedFigures()
{
    static std::map<std::string, double> all;
    return all;
}

inline void printNamedFigures(int nameWidth)
{
    for (const auto& [name, value] : namedFigures())
        std::printf("  %-*s %8.3f\n", nameWidth, name.c_str(), value);
}

} // namespace kb::bench
