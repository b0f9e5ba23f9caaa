#pragma once

#include <QString>

#include <array>

namespace kb {

// A test-pattern format the add-source menu offers, known by its label.
struct TestPatternFormat {
    QString label;
    int width = 0;  // pixels
    int height = 0; // pixels
    double fps = 0; // frames per second

    // The seven formats, in the menu's order: 720p25, 720p50, 1080p25, 1080p30, 1080p50,
    // 1080p60, 2160p25.
    static const std::array<TestPatternFormat, 7>& all();
};

} // namespace kb
