#pragma once

#include "capture/video/decklink/DeckLinkAPI.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <mutex>

namespace kb {

// The frame-timing file of DeckLink input: one CSV row per incoming frame (with or
// without signal) and one "FORMATSKIFT" row per format change, for finding where pictures
// stall or arrive late. The process's file is named by the environment variable
// KESTRELBLOOM_FRAMEDIAG, read once, the first time a DeckLink frame or format change is
// handled; unset, nothing is ever written.
//
// Rows come from the capture threads of every card; each row is written and flushed
// under the file's lock.
class DeckLinkFrameDiagnostics {
public:
    static constexpr const char* kEnvironmentVariable = "KESTRELBLOOM_FRAMEDIAG";
    static constexpr const char* kHeader = "enhed,streamTid_us,hwTid_us,ankomst_us,flags\n";

    // The process's file; the first call reads the environment.
    static DeckLinkFrameDiagnostics& shared();

    // A file at `path`, created or truncated, starting with the header; an empty path or
    // a file that cannot be opened writes nothing.
    explicit DeckLinkFrameDiagnostics(const QString& path);
    ~DeckLinkFrameDiagnostics();
    DeckLinkFrameDiagnostics(const DeckLinkFrameDiagnostics&) = delete;
    DeckLinkFrameDiagnostics& operator=(const DeckLinkFrameDiagnostics&) = delete;

    bool isOpen() const { return file_ != nullptr; }

    void writeFrame(const QString& deviceName, dl::IDeckLinkVideoInputFrame& frame, double arrivalMicros);
    void writeFormatChange(dl::IDeckLinkDisplayMode& mode, std::uint32_t events, std::uint32_t detectedFlags,
                           dl::FourCC previousPixelFormat, dl::FourCC newPixelFormat);

    // The mean luma of picture row `row` of a '2vuy' or 'v210' picture (at most 600
    // samples, rounded toward zero); -1 for another format or a row too short.
    static long meanLuma(dl::FourCC pixelFormat, const std::uint8_t* picture, long rowBytes, int row);

private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
};

} // namespace kb
