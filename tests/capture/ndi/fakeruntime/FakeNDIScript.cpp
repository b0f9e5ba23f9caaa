/*
 * Reads the JSON script that steers the fake runtime and appends events to the log which that
 * script names. Each call of currentScript() parses the file anew and returns a value, so a caller
 * works on its own snapshot until it asks again. Absent, null or unparsable input falls back to
 * the defaults in the header. The one state shared between calls is the mutex that keeps log lines
 * whole.
 */
#include "FakeNDIScript.h"

#include <time.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

namespace fakendi {

namespace {

std::mutex logMutex;

// T follows from the fallback, so -1L reads a long and 25.0 a double: "fps": 30 comes back as
// 30.0.
template <class T>
T value(const nlohmann::json& object, const char* key, T fallback)
{
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? fallback : found->get<T>();
}

SourceScript parseSource(const nlohmann::json& j)
{
    SourceScript s;
    s.name = value<std::string>(j, "name", "");
    s.listed = value(j, "listed", true);
    // An absent or empty list keeps the one default format, so formatAt() can count on back().
    if (const auto formats = j.find("formats"); formats != j.end() && formats->is_array() && !formats->empty()) {
        s.formats.clear();
        for (const auto& f : *formats)
            s.formats.push_back(Format{value(f, "frames", -1), value(f, "width", 64), value(f, "height", 36),
                                       value(f, "fps", 25.0), value(f, "audioChannels", 2)});
    }
    s.behindSeconds = value(j, "behindSeconds", 0.0);
    s.jitterSeconds = value(j, "jitterSeconds", 0.0);
    s.timestamps = value(j, "timestamps", true);
    s.jumpAtFrame = value(j, "jumpAtFrame", -1L);
    s.jumpSeconds = value(j, "jumpSeconds", 0.0);
    s.strideExtraBytes = value(j, "strideExtraBytes", 0);
    s.toneHz = value(j, "toneHz", 440.0);
    s.toneAmplitude = value(j, "toneAmplitude", 0.5);
    s.sampleRate = value(j, "sampleRate", 48000);
    s.vanishAfterFrames = value(j, "vanishAfterFrames", -1L);
    return s;
}

} // namespace

const Format& SourceScript::formatAt(long index) const
{
    // start is the number of the step's first picture. With steps of 10 and 5 pictures, index 12
    // fails 12 < 10 and passes 12 < 15; index 20 passes neither and gets the last step.
    long start = 0;
    for (const auto& format : formats) {
        if (format.frames < 0 || index < start + format.frames)
            return format;
        start += format.frames;
    }
    return formats.back();
}

const SourceScript* Script::source(const std::string& name) const
{
    for (const auto& s : sources)
        if (s.name == name)
            return &s;
    return nullptr;
}

Script currentScript()
{
    Script script;
    const char* path = std::getenv("KESTRELBLOOM_FAKE_NDI_SCRIPT");
    if (!path)
        return script;
    std::ifstream in(path);
    // With exceptions off, a failed parse gives a discarded value, which is no object and so ends
    // in the default script.
    const auto json = nlohmann::json::parse(in, nullptr, false);
    if (!json.is_object())
        return script;
    script.logPath = value<std::string>(json, "log", "");
    script.initializeFails = value(json, "initializeFails", false);
    script.refuseReceivers = value(json, "refuseReceivers", false);
    if (const auto sources = json.find("sources"); sources != json.end() && sources->is_array())
        for (const auto& s : *sources)
            script.sources.push_back(parseSource(s));
    return script;
}

void logEvent(const Script& script, const nlohmann::json& event)
{
    if (script.logPath.empty())
        return;
    std::lock_guard lock(logMutex);
    // The stream is destroyed before the lock, so the line is flushed while other threads still
    // wait.
    std::ofstream out(script.logPath, std::ios::app);
    out << event.dump() << '\n';
}

double monotonicSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

} // namespace fakendi
