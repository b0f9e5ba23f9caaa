/*
 * Writes the selected editor projects and the marker lists of a session, deletes the project files
 * that are not selected, and holds the marker, clip and file name rules behind them. The full
 * writeAll settles the record, frame rate, file stem and media lengths once, then passes them to
 * xmeml or fcpxml for each document. Each text goes to disk through write, which turns an error
 * into a message instead of stopping the run, so one failed file does not hold back the next.
 */
#include "project/NLEProjectExporter.h"

#include "log/Log.h"
#include "platform/UserDefaults.h"
#include "project/AtomicFile.h"
#include "project/NLEMedia.h"
#include "project/Rounding.h"
#include "project/SessionFolders.h"
#include "project/Timecode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

namespace kb::NLEProjectExporter {

namespace {

// Sort key that keeps the ordering strict even for a NaN offset (sorted last).
double sortKey(double offset)
{
    // A NaN compares false with everything and would seem equal to values that differ from each
    // other, which breaks the strict weak ordering std::stable_sort requires.
    return std::isnan(offset) ? std::numeric_limits<double>::infinity() : offset;
}

} // namespace

std::string timecode(double seconds, double fps)
{
    return Timecode::string(roundToInt64(seconds * fps), fps);
}

std::vector<MarkerEntry> allMarkers(const SessionManifest& manifest)
{
    std::vector<MarkerEntry> entries;
    entries.reserve(manifest.markers.size() + manifest.syncMarkers.size());
    for (const SessionManifest::Marker& marker : manifest.markers)
        entries.push_back({marker.offsetSeconds, marker.name,
                           markerColorFromRawValue(marker.color).value_or(MarkerColor::blue)});
    for (double sync : manifest.syncMarkers)
        entries.push_back({sync, "SYNC", MarkerColor::purple});
    // Stability matters here: markers were added before sync points, and equal times keep that
    // order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const MarkerEntry& a, const MarkerEntry& b) { return sortKey(a.offset) < sortKey(b.offset); });
    return entries;
}

std::vector<SoMeClip> someClips(const SessionManifest& manifest, const SoMeClipLengths& lengths)
{
    std::vector<SoMeClip> clips;
    // Written as a negated comparison so that a NaN duration also ends here.
    if (!manifest.durationSeconds || !(*manifest.durationSeconds > 0))
        return clips;
    const double duration = *manifest.durationSeconds;
    // Sorting pointers leaves the const record untouched and copies no marker names. They stay
    // valid because the record outlives this call.
    std::vector<const SessionManifest::Marker*> sorted;
    sorted.reserve(manifest.markers.size());
    for (const SessionManifest::Marker& marker : manifest.markers)
        sorted.push_back(&marker);
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
        return sortKey(a->offsetSeconds) < sortKey(b->offsetSeconds);
    });
    // A length of 0 or less gets its default here too, whatever the caller passed.
    const SoMeClipLengths used = SoMeClipLengths::fromStored(lengths.preSeconds, lengths.postSeconds);
    for (const SessionManifest::Marker* marker : sorted) {
        // With the default 30 s and 15 s in a 100 s session, a marker at 10 gives 0 to 25 and one
        // at 95 gives 65 to 100. A marker at 129.5 would start at 99.5, leaving half a second, and
        // is dropped.
        const double start = std::max(0.0, marker->offsetSeconds - used.preSeconds);
        const double length = std::min(duration, marker->offsetSeconds + used.postSeconds) - start;
        if (length >= 1)
            clips.push_back({marker->name, start, length, marker->offsetSeconds});
    }
    return clips;
}

std::string sanitizeFileName(std::string_view name)
{
    if (name.empty())
        return "Session";
    // The characters replaced below are all ASCII, so no byte of a longer UTF-8 character matches.
    // The explicit count of 11 keeps the NUL in the set, as a view made from the literal alone
    // would end before it.
    std::string clean(name);
    // A NUL byte would end the name early at the system call: it goes the same way.
    for (char& c : clean)
        if (std::string_view("/\\:?%*|\"<>\0", 11).find(c) != std::string_view::npos)
            c = '-';
    if (clean.size() > kMaxFileStemBytes) {
        // Cut before the character that would cross the limit: back over continuation
        // bytes (10xxxxxx) to the lead byte of that character.
        std::size_t cut = kMaxFileStemBytes;
        // clean[cut] is the first byte to be dropped, and it exists because the name is longer
        // than the limit. If it is the second byte of a two-byte character, cut moves back by one
        // and the whole character goes.
        while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80)
            --cut;
        clean.resize(cut);
    }
    return clean;
}

std::optional<std::string> writeAll(const SessionManifest& manifest, const std::filesystem::path& sessionFolder,
                                    const NLEExportSelection& selection)
{
    return writeAll(manifest, sessionFolder, selection, SoMeClipLengths::current(UserDefaults::standard()));
}

std::optional<std::string> writeAll(const SessionManifest& record, const std::filesystem::path& sessionFolder,
                                    const NLEExportSelection& selection, const SoMeClipLengths& lengths)
{
    // Everything below uses this reduced copy, so that the clips, the media entries and the
    // documents agree on the tracks.
    const SessionManifest manifest = record.withoutEmptyMedia();
    const double fps = exportFPS(manifest);
    const std::string name = sanitizeFileName(manifest.sessionName);
    const std::filesystem::path projects = sessionFolder / SessionFolders::projects();
    std::error_code ignored;
    std::filesystem::create_directories(projects, ignored);

    // The vertical file is a Resolve document, so it needs both choices and at least one clip;
    // otherwise an existing one is deleted below.
    const bool writeSoMeProject = selection.resolve && selection.soMe && !someClips(manifest, lengths).empty();
    std::optional<SessionMedia> media;
    // This condition covers each branch that dereferences media, including the vertical file,
    // which implies resolve. With no project selected, no media file is opened.
    if (selection.premiere || selection.resolve || selection.finalCut)
        media = SessionMedia::read(manifest, sessionFolder);

    const auto file = [&](const char* suffix) { return projects / (name + suffix); };
    const auto remove = [](const std::filesystem::path& path) {
        std::error_code ignoredError;
        std::filesystem::remove(path, ignoredError);
    };
    std::optional<std::string> firstFailure;
    // The argument is evaluated before the call, so the write takes place even when an earlier
    // failure is already held.
    const auto keep = [&](std::optional<std::string> failure) {
        if (!firstFailure)
            firstFailure = std::move(failure);
    };

    // Deleting a deselected project keeps a repeated export from leaving an outdated file beside
    // the new ones.
    if (selection.premiere)
        keep(write(xmeml(manifest, *media, fps, XMEMLDialect::premiere, false, selection.soMe, lengths),
                   file(" (Premiere).xml")));
    else
        remove(file(" (Premiere).xml"));

    if (selection.resolve)
        keep(write(xmeml(manifest, *media, fps, XMEMLDialect::resolve, false, selection.soMe, lengths),
                   file(" (Resolve).xml")));
    else
        remove(file(" (Resolve).xml"));

    // Sessions recorded before the "Project files" folder kept their projects beside the
    // media.
    for (const char* suffix : {" (Premiere-Resolve).xml", " (Premiere).xml", " (Resolve).xml",
                               " (Resolve SoMe 9-16).xml", " (FinalCut).fcpxml"})
        remove(sessionFolder / (name + suffix));

    if (writeSoMeProject)
        keep(write(xmeml(manifest, *media, fps, XMEMLDialect::resolve, true, true, lengths),
                   file(" (Resolve SoMe 9-16).xml")));
    else
        remove(file(" (Resolve SoMe 9-16).xml"));

    if (selection.finalCut)
        keep(write(fcpxml(manifest, *media, fps, selection.soMe, lengths), file(" (FinalCut).fcpxml")));
    else
        remove(file(" (FinalCut).fcpxml"));

    // The marker lists do not depend on the selection.
    keep(writeMarkerLists(manifest, sessionFolder));
    return firstFailure;
}

std::optional<std::string> write(std::string_view text, const std::filesystem::path& file)
{
    const auto failure = AtomicFile::write(file, text);
    if (!failure)
        return std::nullopt;
    qCWarning(Log::recording, "NLE-eksportfil kunne ikke skrives (%s): %s", file.filename().c_str(), failure->c_str());
    return file.filename().string() + ": " + *failure;
}

} // namespace kb::NLEProjectExporter
