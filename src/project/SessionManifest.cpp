/*
 * Stores and loads a session's record in its folder. `write` turns the record into bytes with
 * `encode`, replaces the file through `AtomicFile::write`, and lists it as hidden only after that
 * succeeded; `read` loads the bytes under a size limit and passes them to `decode`.
 * `withoutEmptyMedia` and `wallClockText` work in memory and touch no file.
 */
#include "project/SessionManifest.h"

#include "log/Log.h"
#include "project/AtomicFile.h"
#include "project/FileText.h"

#include <cstdio>
#include <ctime>

namespace kb {

namespace {

// Far more than the names a folder's ".hidden" lists.
constexpr std::uint64_t kMaxHiddenListBytes = 1 << 20;

// Lists `name` in the folder's ".hidden" file, which Linux file managers read to hide
// entries (our stand-in for a hidden-file flag). Best effort: failures are ignored.
void listAsHidden(const std::filesystem::path& folder, const std::string& name)
{
    const std::filesystem::path hiddenList = folder / ".hidden";
    std::string existing;
    // Each successful write of the record comes here, so without this search the name would be
    // added again every time. Whole lines are compared: "old-session.json" is no match for
    // "session.json".
    if (FileText::read(hiddenList, existing, kMaxHiddenListBytes)) {
        std::size_t start = 0;
        while (start < existing.size()) {
            std::size_t end = existing.find('\n', start);
            if (end == std::string::npos)
                end = existing.size();
            if (existing.compare(start, end - start, name) == 0)
                return;
            start = end + 1;
        }
    }
    std::FILE* file = std::fopen(hiddenList.c_str(), "a");
    if (!file)
        return;
    // Without this, an unfinished last line "notes" and the new name would run together as one
    // entry.
    if (!existing.empty() && existing.back() != '\n')
        std::fputc('\n', file);
    std::fputs(name.c_str(), file);
    std::fputc('\n', file);
    std::fclose(file);
}

} // namespace

std::optional<std::string> SessionManifest::write(const std::filesystem::path& sessionFolder) const
{
    std::string error;
    std::vector<std::string> omitted;
    const std::optional<std::string> bytes = encode(&error, &omitted);
    // Logged before the result is checked, so omitted fields are named even when the encoding
    // fails.
    for (const std::string& field : omitted)
        qCWarning(Log::recording, "Session-manifest: %s er ikke et endeligt tal og udelades", field.c_str());
    if (!bytes) {
        qCWarning(Log::recording, "Kunne ikke skrive session-manifest: %s", error.c_str());
        return error;
    }
    if (auto failure = AtomicFile::write(sessionFolder / kFileName, *bytes)) {
        qCWarning(Log::recording, "Kunne ikke skrive session-manifest: %s", failure->c_str());
        return failure;
    }
    listAsHidden(sessionFolder, kFileName);
    return std::nullopt;
}

SessionManifest SessionManifest::withoutEmptyMedia() const
{
    SessionManifest shown = *this;
    std::erase_if(shown.videoTracks, holdsNoPicture);
    if (shown.programTrack && holdsNoPicture(*shown.programTrack))
        shown.programTrack.reset();
    // The test depends on this record's duration: while that is absent, the recording counts as
    // unfinished and every audio track is kept.
    std::erase_if(shown.audioTracks, [this](const AudioTrack& track) { return holdsNoAudio(track); });
    return shown;
}

std::optional<SessionManifest> SessionManifest::read(const std::filesystem::path& sessionFolder, std::string* error)
{
    std::string bytes;
    std::string readError;
    if (!FileText::read(sessionFolder / kFileName, bytes, kMaxFileBytes, &readError)) {
        if (error)
            *error = std::string("Could not read ") + kFileName + ": " + readError;
        return std::nullopt;
    }
    return decode(bytes, error);
}

std::string SessionManifest::wallClockText(std::chrono::system_clock::time_point date)
{
    using namespace std::chrono;
    // Rounding down, not towards zero, keeps the fraction between 0 and 999 for dates before 1970
    // too: one millisecond before the epoch gives "1969-12-31T23:59:59.999Z".
    const auto millis = floor<milliseconds>(date);
    const auto whole = floor<seconds>(millis);
    const std::time_t t = system_clock::to_time_t(time_point_cast<system_clock::duration>(whole));
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>((millis - whole).count()));
    return text;
}

} // namespace kb
