// The marker lists of a session: "Markers.csv" for people and spreadsheets, and
// "Markers.edl", the marker dialect of edit decision lists that DaVinci Resolve imports
// as coloured timeline markers. Both give each marker's time of day, so they line up
// with the source timecode of the media.
#include "project/NLEProjectExporter.h"

#include "project/SessionFolders.h"
#include "project/TextFormat.h"

#include <cstdio>
#include <system_error>

namespace kb::NLEProjectExporter {

namespace {

// Seconds since local midnight at the marker: the record's start frame count plus the
// marker's offset.
double timeOfDaySeconds(const SessionManifest& manifest, double fps, double offset)
{
    const double startFrames = static_cast<double>(manifest.timecodeStartFrames.value_or(0));
    return startFrames / fps + offset;
}

// A name as one CSV field. A name with a comma is quoted, with its double quotes doubled
// so the field reads back as the name; any other name is written as it is.
std::string csvField(std::string_view name)
{
    std::string field = TextFormat::singleLine(name);
    if (field.find(',') == std::string::npos)
        return field;
    std::string quoted = "\"";
    for (char c : field) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    quoted += '"';
    return quoted;
}

std::string_view edlColorName(MarkerColor color)
{
    switch (color) {
    case MarkerColor::green:
        return "ResolveColorGreen";
    case MarkerColor::yellow:
        return "ResolveColorYellow";
    case MarkerColor::red:
        return "ResolveColorRed";
    case MarkerColor::blue:
        return "ResolveColorBlue";
    case MarkerColor::purple:
        return "ResolveColorPurple";
    case MarkerColor::orange:
        return "ResolveColorOrange";
    }
    return "ResolveColorBlue";
}

} // namespace

std::string markersCSV(const SessionManifest& manifest, double fps)
{
    std::string text = "Nr,Navn,Farve,Sekunder,Timecode (time-of-day)\n";
    int number = 0;
    for (const MarkerEntry& entry : allMarkers(manifest)) {
        text += std::to_string(++number);
        text += ',';
        text += csvField(entry.name);
        text += ',';
        text += rawValue(entry.color);
        text += ',';
        text += TextFormat::fixed(entry.offset, 3);
        text += ',';
        text += timecode(timeOfDaySeconds(manifest, fps, entry.offset), fps);
        text += '\n';
    }
    return text;
}

std::string markersEDL(const SessionManifest& manifest, double fps)
{
    std::string text = "TITLE: " + TextFormat::singleLine(manifest.sessionName) + " Markers\nFCM: NON-DROP FRAME\n\n";
    int number = 0;
    for (const MarkerEntry& entry : allMarkers(manifest)) {
        const double seconds = timeOfDaySeconds(manifest, fps, entry.offset);
        const std::string in = timecode(seconds, fps);
        const std::string out = timecode(seconds + 1 / fps, fps);
        char event[32];
        std::snprintf(event, sizeof event, "%03d", ++number);
        text += event;
        text += "  001      V     C        ";
        text += in + ' ' + out + ' ' + in + ' ' + out + "  \n";
        text += " |C:";
        text += edlColorName(entry.color);
        text += " |M:";
        text += TextFormat::singleLine(entry.name);
        text += " |D:1\n\n";
    }
    return text;
}

std::optional<std::string> writeMarkerLists(const SessionManifest& manifest, const std::filesystem::path& sessionFolder)
{
    if (manifest.markers.empty() && manifest.syncMarkers.empty())
        return std::nullopt;
    const double fps = exportFPS(manifest);
    const std::filesystem::path folder = sessionFolder / SessionFolders::markers();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    auto failure = write(markersCSV(manifest, fps), folder / "Markers.csv");
    auto edlFailure = write(markersEDL(manifest, fps), folder / "Markers.edl");
    return failure ? failure : edlFailure;
}

} // namespace kb::NLEProjectExporter
