#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kb {

// The frame-timing file of one NDI receive thread: with KESTRELBLOOM_FRAMEDIAG set to a
// path P, "P.ndi.csv" is created (or truncated) when the thread starts and gets the
// header "kilde,frametype,xres,yres,fourcc,ts" and one row per capture, at most 200, each
// flushed at once so the file can be read while the thread runs. Several receivers open
// the same file anew; their rows are not kept apart.
//
// Owned by one receive thread; does nothing when the variable is not set or the file
// cannot be opened.
class NDIFrameDiagnostics {
public:
    static constexpr const char* kEnvironmentVariable = "KESTRELBLOOM_FRAMEDIAG";
    static constexpr const char* kHeader = "kilde,frametype,xres,yres,fourcc,ts\n";
    static constexpr int kMaxRows = 200;
    static constexpr std::size_t kMaxPathBytes = 1023;

    // Opens the file when the variable names a path (of at most kMaxPathBytes with the suffix).
    explicit NDIFrameDiagnostics(std::string sourceName);
    ~NDIFrameDiagnostics();
    NDIFrameDiagnostics(const NDIFrameDiagnostics&) = delete;
    NDIFrameDiagnostics& operator=(const NDIFrameDiagnostics&) = delete;

    bool isOpen() const { return file_ != nullptr; }

    // One capture: its frame type and the video frame's fields (all 0 without a picture).
    void addRow(int frameType, int width, int height, std::uint32_t fourCC, std::int64_t timestamp);

private:
    const std::string sourceName_;
    std::FILE* file_ = nullptr;
    int rows_ = 0;
};

} // namespace kb
