/*
 * Writes a short CSV trace of captures; a constructor that stops early leaves file_ null, which
 * turns addRow() and the destructor into no-ops.
 */
#include "capture/video/ndi/NDIFrameDiagnostics.h"

#include <cstdlib>

namespace kb {

NDIFrameDiagnostics::NDIFrameDiagnostics(std::string sourceName) : sourceName_(std::move(sourceName))
{
    const char* base = std::getenv(kEnvironmentVariable);
    if (!base || !*base)
        return;
    const std::string path = std::string(base) + ".ndi.csv";
    if (path.size() > kMaxPathBytes)
        return;
    file_ = std::fopen(path.c_str(), "w");
    if (!file_)
        return;
    std::fputs(kHeader, file_);
    std::fflush(file_);
}

NDIFrameDiagnostics::~NDIFrameDiagnostics()
{
    if (file_)
        std::fclose(file_);
}

void NDIFrameDiagnostics::addRow(int frameType, int width, int height, std::uint32_t fourCC, std::int64_t timestamp)
{
    // Once rows_ reaches kMaxRows, further captures cost only this test; the file stays open until
    // the destructor closes it.
    if (!file_ || rows_ >= kMaxRows)
        return;
    ++rows_;
    std::fprintf(file_, "%s,%d,%d,%d,%u,%lld\n", sourceName_.c_str(), frameType, width, height, fourCC,
                 static_cast<long long>(timestamp));
    std::fflush(file_);
}

} // namespace kb
