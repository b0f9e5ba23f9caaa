// The JSON form of SessionManifest: encoding with left-out optional values, and the
// strict decoding every reader shares.
#include "project/SessionManifest.h"

#include "project/JsonText.h"
#include "project/SessionFolders.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace kb {

using nlohmann::json;

namespace {

// ---- Encoding ----------------------------------------------------------------------

class Encoder {
public:
    // `omitted` is borrowed, not owned, so it must outlive the encoder. It may be null, in which
    // case optional numbers that get dropped are not reported.
    explicit Encoder(std::vector<std::string>* omitted)
        : omitted_(omitted)
    {
    }

    // There is no separate flag: a non-empty message is the failure state, so a recorded message
    // must never be empty.
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

    // Records a failure without stopping the encoding, so callers can carry on building and test
    // failed() once at the end.
    bool requireFinite(double value, const std::string& fullPath)
    {
        if (std::isfinite(value))
            return true;
        // Keeps the first message only; later non-finite values don't overwrite it.
        if (error_.empty())
            error_ = "\"" + fullPath + "\" is not a finite number";
        return false;
    }

    // For numbers the manifest must have. NaN or infinity leaves the key out and marks the whole
    // encoding as failed, because JSON cannot express them: nlohmann would write null, which the
    // decoder treats as a missing value.
    void number(json& object, const char* key, double value, const std::string& where)
    {
        if (std::isfinite(value))
            object[key] = value;
        else
            requireFinite(value, path(where, key));
    }

    // For numbers that may be absent. The overload is picked by the field's type, so making a
    // field optional also changes what a NaN does: here it costs only that one key, and the
    // encoding still succeeds.
    void number(json& object, const char* key, const std::optional<double>& value, const std::string& where)
    {
        if (!value)
            return;
        if (!std::isfinite(*value)) {
            // The full path is reported, for example "videoTracks[2].firstFrameOffsetSeconds", so
            // the caller can tell which value was lost.
            if (omitted_)
                omitted_->push_back(path(where, key));
            return;
        }
        object[key] = *value;
    }

    // Leaves the key out instead of writing null. It does no finiteness check, so optional doubles
    // belong in number(). Being static, it cannot record an error.
    template <typename T>
    static void optional(json& object, const char* key, const std::optional<T>& value)
    {
        if (value)
            object[key] = *value;
    }

    // The order of the assignments does not matter for the result, since nlohmann's default object
    // keeps its keys sorted. `where` is only used to name a bad number, here "programTrack" or an
    // indexed name such as "videoTracks[0]".
    json videoTrack(const SessionManifest::VideoTrack& track, const std::string& where)
    {
        json object = json::object();
        optional(object, "appendedFrames", track.appendedFrames);
        optional(object, "droppedFrames", track.droppedFrames);
        optional(object, "duplicatedFrames", track.duplicatedFrames);
        optional(object, "failed", track.failed);
        object["fileName"] = track.fileName;
        number(object, "firstFrameOffsetSeconds", track.firstFrameOffsetSeconds, where);
        optional(object, "height", track.height);
        object["sourceName"] = track.sourceName;
        optional(object, "width", track.width);
        return object;
    }

    json audioTrack(const SessionManifest::AudioTrack& track, const std::string& where)
    {
        json object = json::object();
        optional(object, "channelCount", track.channelCount);
        object["channelIndex"] = track.channelIndex;
        object["channelName"] = track.channelName;
        optional(object, "failed", track.failed);
        object["fileName"] = track.fileName;
        number(object, "firstSampleOffsetSeconds", track.firstSampleOffsetSeconds, where);
        return object;
    }

    // The two numbers behave differently: a non-finite fadeDurationSeconds is dropped and
    // reported, while a non-finite offsetSeconds fails the encoding, since the decoder requires
    // that member.
    json switchEvent(const SessionManifest::SwitchEvent& event, const std::string& where)
    {
        json object = json::object();
        number(object, "fadeDurationSeconds", event.fadeDurationSeconds, where);
        number(object, "offsetSeconds", event.offsetSeconds, where);
        object["sourceName"] = event.sourceName;
        optional(object, "transition", event.transition);
        return object;
    }

    json marker(const SessionManifest::Marker& marker, const std::string& where)
    {
        json object = json::object();
        object["color"] = marker.color;
        object["name"] = marker.name;
        number(object, "offsetSeconds", marker.offsetSeconds, where);
        return object;
    }

    json soundEvent(const SessionManifest::SoundEvent& event, const std::string& where)
    {
        json object = json::object();
        object["action"] = event.action;
        object["name"] = event.name;
        number(object, "offsetSeconds", event.offsetSeconds, where);
        object["soundId"] = event.soundId;
        return object;
    }

    // Hands each item its indexed name, so a bad number in the fourth marker is reported as
    // "markers[3].offsetSeconds". An empty vector gives [], not a missing key, which is what
    // requiredList() needs when reading back.
    template <typename T, typename Fn>
    json list(const std::vector<T>& items, const char* name, Fn&& encodeOne)
    {
        json array = json::array();
        for (std::size_t i = 0; i < items.size(); ++i)
            array.push_back(encodeOne(items[i], std::string(name) + "[" + std::to_string(i) + "]"));
        return array;
    }

private:
    // Top-level members pass an empty `where` and get the bare key; nested ones are joined with a
    // dot, as in "recordStart.hostSeconds".
    static std::string path(const std::string& where, const char* key)
    {
        return where.empty() ? std::string(key) : where + "." + key;
    }

    // The caller's list, or null. Paths are appended and earlier content is never cleared.
    std::vector<std::string>* omitted_;
    std::string error_;
};

// ---- Decoding ----------------------------------------------------------------------

class Decoder {
public:
    // `error` may be null when the caller only wants to know whether decoding worked; otherwise it
    // must outlive the decoder.
    explicit Decoder(std::string* error)
        : error_(error)
    {
    }

    // Required members: present, not null, of their type.
    template <typename T>
    bool required(const json& object, const char* key, T& out, const std::string& where)
    {
        // On a value that is not an object, nlohmann's find() gives end(), which would be reported
        // as a missing member. That is why the element decoders call object() first.
        const auto it = object.find(key);
        if (it == object.end() || it->is_null())
            return fail("Missing value for \"" + path(where, key) + "\".");
        // The type of `out` selects the convert() overload, so the field's declared type decides
        // which JSON types are accepted.
        return convert(*it, out, path(where, key));
    }

    // Optional members: missing and null both read as absent; any other type must match.
    template <typename T>
    bool optional(const json& object, const char* key, std::optional<T>& out, const std::string& where)
    {
        const auto it = object.find(key);
        if (it == object.end() || it->is_null()) {
            // Clears any earlier value, so absence in the JSON means absence in the result
            // whatever `out` held before.
            out.reset();
            return true;
        }
        // Converted into a local first, so `out` is left untouched when the type is wrong.
        T value{};
        if (!convert(*it, value, path(where, key)))
            return false;
        out = std::move(value);
        return true;
    }

    // Checks the type first, then that the path stays inside the session folder. On the second
    // failure `out` already holds the rejected path, so callers must discard the track when this
    // returns false.
    bool fileName(const json& object, std::string& out, const std::string& where)
    {
        if (!required(object, "fileName", out, where))
            return false;
        if (!SessionFolders::isContainedRelativePath(out))
            return fail("\"" + path(where, "fileName") + "\" points outside the session folder.");
        return true;
    }

    bool convert(const json& value, std::string& out, const std::string& where)
    {
        if (!value.is_string())
            return wrongType(where, "text");
        out = value.get<std::string>();
        return true;
    }

    // Strict: 0, 1 and "true" are rejected, not converted.
    bool convert(const json& value, bool& out, const std::string& where)
    {
        if (!value.is_boolean())
            return wrongType(where, "true or false");
        out = value.get<bool>();
        return true;
    }

    // Whole numbers are accepted too, so 25 reads as 25.0. On success `out` is always finite,
    // which lets a decoded value be encoded again.
    bool convert(const json& value, double& out, const std::string& where)
    {
        if (!value.is_number())
            return wrongType(where, "a number");
        out = value.get<double>();
        if (!std::isfinite(out))
            return wrongType(where, "a finite number");
        return true;
    }

    // nlohmann's parser stores non-negative integers as unsigned, negative ones as signed, and
    // integers too large for either as floating point, so each form needs its own branch.
    bool convert(const json& value, std::int64_t& out, const std::string& where)
    {
        // is_number_integer() is also true for unsigned values, hence the second test. A parsed -5
        // is handled here, a parsed 5 in the next branch.
        if (value.is_number_integer() && !value.is_number_unsigned()) {
            out = value.get<std::int64_t>();
            return true;
        }
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            // Without this test the cast would turn 9223372036854775808, one more than the largest
            // signed value, into a negative number.
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return wrongType(where, "a 64-bit integer");
            out = static_cast<std::int64_t>(u);
            return true;
        }
        if (value.is_number_float()) {
            // A whole number written with a fraction or exponent ("25.0", "1e3") still counts.
            const double d = value.get<double>();
            // The lower bound is included because -2^63 fits in 64 bits; the upper is excluded
            // because 2^63 does not. Casting a double outside this range is undefined behaviour.
            // 1e3 passes and gives 1000, while 25.5 fails because trunc gives 25.
            if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
                out = static_cast<std::int64_t>(d);
                return true;
            }
        }
        return wrongType(where, "an integer");
    }

    // Replaces the content of `out` and stops at the first bad element. The elements decoded
    // before it stay in `out`, so a caller must not use the vector after a false result.
    template <typename T, typename Fn>
    bool list(const json& array, std::vector<T>& out, const std::string& name, Fn&& decodeOne)
    {
        if (!array.is_array())
            return wrongType(name, "an array");
        out.clear();
        out.reserve(array.size());
        for (std::size_t i = 0; i < array.size(); ++i) {
            T item{};
            if (!decodeOne(array[i], item, name + "[" + std::to_string(i) + "]"))
                return false;
            out.push_back(std::move(item));
        }
        return true;
    }

    // Missing and null fail, but an empty array is accepted. There is no `where` parameter: the
    // key itself serves as the name in messages, so this suits top-level lists only.
    template <typename T, typename Fn>
    bool requiredList(const json& object, const char* key, std::vector<T>& out, Fn&& decodeOne)
    {
        const auto it = object.find(key);
        if (it == object.end() || it->is_null())
            return fail(std::string("Missing value for \"") + key + "\".");
        return list(*it, out, key, decodeOne);
    }

    // Must come first in an element decoder's chain, so that a wrong element is reported as "not
    // an object" and not as lacking its first member.
    bool object(const json& value, const std::string& where)
    {
        return value.is_object() || wrongType(where, "an object");
    }

    // The && chain stops at the first failure, so its order decides which problem is reported when
    // a track has several. Keys not looked up here are ignored, not rejected.
    bool videoTrack(const json& value, SessionManifest::VideoTrack& track, const std::string& where)
    {
        return object(value, where) && required(value, "sourceName", track.sourceName, where)
            && fileName(value, track.fileName, where)
            && optional(value, "firstFrameOffsetSeconds", track.firstFrameOffsetSeconds, where)
            && optional(value, "appendedFrames", track.appendedFrames, where)
            && optional(value, "droppedFrames", track.droppedFrames, where)
            && optional(value, "duplicatedFrames", track.duplicatedFrames, where)
            && optional(value, "failed", track.failed, where) && optional(value, "width", track.width, where)
            && optional(value, "height", track.height, where);
    }

    bool audioTrack(const json& value, SessionManifest::AudioTrack& track, const std::string& where)
    {
        return object(value, where) && required(value, "channelIndex", track.channelIndex, where)
            && required(value, "channelName", track.channelName, where) && fileName(value, track.fileName, where)
            && optional(value, "firstSampleOffsetSeconds", track.firstSampleOffsetSeconds, where)
            && optional(value, "failed", track.failed, where)
            && optional(value, "channelCount", track.channelCount, where);
    }

    // A missing transition or fade duration leaves that field empty and the event valid; a missing
    // offset or source name rejects the whole manifest.
    bool switchEvent(const json& value, SessionManifest::SwitchEvent& event, const std::string& where)
    {
        return object(value, where) && required(value, "offsetSeconds", event.offsetSeconds, where)
            && required(value, "sourceName", event.sourceName, where)
            && optional(value, "transition", event.transition, where)
            && optional(value, "fadeDurationSeconds", event.fadeDurationSeconds, where);
    }

    bool marker(const json& value, SessionManifest::Marker& marker, const std::string& where)
    {
        return object(value, where) && required(value, "offsetSeconds", marker.offsetSeconds, where)
            && required(value, "name", marker.name, where) && required(value, "color", marker.color, where);
    }

    bool soundEvent(const json& value, SessionManifest::SoundEvent& event, const std::string& where)
    {
        return object(value, where) && required(value, "offsetSeconds", event.offsetSeconds, where)
            && required(value, "soundId", event.soundId, where) && required(value, "name", event.name, where)
            && required(value, "action", event.action, where);
    }

    // Always returns false, so a check can report and fail in one return statement. It overwrites
    // earlier text, so callers must stop after the first failure to keep that message.
    bool fail(std::string text)
    {
        if (error_)
            *error_ = std::move(text);
        return false;
    }

private:
    // Builds names the same way as the encoder, so a member is called the same in messages from
    // both directions.
    static std::string path(const std::string& where, const char* key)
    {
        return where.empty() ? std::string(key) : where + "." + key;
    }

    // `expected` completes the sentence: a number in place of a marker's colour gives
    // "markers[2].color" is not text.
    bool wrongType(const std::string& where, const char* expected)
    {
        return fail("\"" + where + "\" is not " + expected + ".");
    }

    std::string* error_;
};

} // namespace

// Builds the whole JSON tree, then decides whether it may be used. `error` is written only on
// failure, while `omitted` can gain entries either way, so a filled `omitted` does not mean that
// encoding failed.
std::optional<std::string> SessionManifest::encode(std::string* error, std::vector<std::string>* omitted) const
{
    Encoder e(omitted);
    json root = json::object();
    root["appVersion"] = appVersion;
    e.number(root, "audioClockDriftSecondsAtStop", audioClockDriftSecondsAtStop, "");
    e.number(root, "audioSampleRateHz", audioSampleRateHz, "");
    root["audioTracks"] = e.list(audioTracks, "audioTracks", [&](const AudioTrack& t, const std::string& w) {
        return e.audioTrack(t, w);
    });
    root["createdAt"] = createdAt;
    e.number(root, "durationSeconds", durationSeconds, "");
    root["markers"] = e.list(markers, "markers", [&](const Marker& m, const std::string& w) { return e.marker(m, w); });
    // An absent program track leaves the key out, unlike the required lists, which are written
    // even when empty.
    if (programTrack)
        root["programTrack"] = e.videoTrack(*programTrack, "programTrack");
    json start = json::object();
    e.number(start, "hostSeconds", recordStart.hostSeconds, "recordStart");
    start["wallClock"] = recordStart.wallClock;
    root["recordStart"] = std::move(start);
    Encoder::optional(root, "recordStopWallClock", recordStopWallClock);
    root["sessionName"] = sessionName;
    // Absent and empty are kept apart: no value writes no key, an empty list writes [], and
    // decode() restores the same difference.
    if (soundEvents)
        root["soundEvents"] = e.list(*soundEvents, "soundEvents", [&](const SoundEvent& s, const std::string& w) {
            return e.soundEvent(s, w);
        });
    root["switchEvents"] = e.list(switchEvents, "switchEvents", [&](const SwitchEvent& s, const std::string& w) {
        return e.switchEvent(s, w);
    });
    // These are bare numbers without keys, so number() does not fit and the finiteness check is
    // made directly. Breaking off leaves a short array, which does no harm because the recorded
    // error makes encode() return nothing.
    json sync = json::array();
    for (std::size_t i = 0; i < syncMarkers.size(); ++i) {
        if (!e.requireFinite(syncMarkers[i], "syncMarkers[" + std::to_string(i) + "]"))
            break;
        sync.push_back(syncMarkers[i]);
    }
    root["syncMarkers"] = std::move(sync);
    Encoder::optional(root, "timecodeStart", timecodeStart);
    Encoder::optional(root, "timecodeStartFrames", timecodeStartFrames);
    e.number(root, "timelineFPS", timelineFPS, "");
    root["videoCodec"] = videoCodec;
    root["videoTracks"] = e.list(videoTracks, "videoTracks", [&](const VideoTrack& t, const std::string& w) {
        return e.videoTrack(t, w);
    });

    // Must come after the last member is added, since the helpers only record errors. Past this
    // point the tree has no required number left out.
    if (e.failed()) {
        if (error)
            *error = e.error();
        return std::nullopt;
    }
    return JsonText::pretty(root);
}

// Returns a complete manifest or nothing. The text is parsed first, then each known member is
// checked and copied; on failure `error`, if given, holds one message.
std::optional<SessionManifest> SessionManifest::decode(std::string_view bytes, std::string* error)
{
    Decoder d(error);
    json root;
    try {
        // parse() throws on malformed text, including extra content after the top-level value; the
        // catch turns that into the same kind of failure as a bad member.
        root = json::parse(bytes);
    } catch (const json::exception& e) {
        d.fail(std::string("Not valid JSON: ") + e.what());
        return std::nullopt;
    }
    // Text such as [] is valid JSON but has no members. It gets its own message because the top
    // level has no name to put in a path.
    if (!root.is_object()) {
        d.fail("The top level is not a JSON object.");
        return std::nullopt;
    }

    SessionManifest m;
    // These adapters bind the decoder's member functions to the (value, item, name) call that
    // list() makes for each element.
    const auto videoTrack = [&](const json& v, VideoTrack& t, const std::string& w) { return d.videoTrack(v, t, w); };
    const auto audioTrack = [&](const json& v, AudioTrack& t, const std::string& w) { return d.audioTrack(v, t, w); };
    const auto switchEvent = [&](const json& v, SwitchEvent& s, const std::string& w) {
        return d.switchEvent(v, s, w);
    };
    const auto marker = [&](const json& v, Marker& mk, const std::string& w) { return d.marker(v, mk, w); };
    const auto soundEvent = [&](const json& v, SoundEvent& s, const std::string& w) { return d.soundEvent(v, s, w); };
    // Naming double here selects that convert() overload for the plain numbers in syncMarkers.
    const auto number = [&](const json& v, double& out, const std::string& w) { return d.convert(v, out, w); };

    // One && chain evaluated from left to right: the first failure skips the rest, so its message
    // is not overwritten. Members that need more than a single helper call are handled by lambdas
    // called on the spot.
    const bool ok = d.required(root, "appVersion", m.appVersion, "") && d.required(root, "sessionName", m.sessionName, "")
        && d.required(root, "createdAt", m.createdAt, "") && [&] {
               const auto it = root.find("recordStart");
               if (it == root.end() || it->is_null())
                   return d.fail("Missing value for \"recordStart\".");
               return d.object(*it, "recordStart")
                   && d.required(*it, "wallClock", m.recordStart.wallClock, "recordStart")
                   && d.required(*it, "hostSeconds", m.recordStart.hostSeconds, "recordStart");
           }()
        && d.required(root, "audioSampleRateHz", m.audioSampleRateHz, "")
        && d.required(root, "videoCodec", m.videoCodec, "") && d.requiredList(root, "videoTracks", m.videoTracks, videoTrack)
        && d.requiredList(root, "audioTracks", m.audioTracks, audioTrack) && [&] {
               // Absence is allowed, so this returns true and leaves programTrack empty. A track
               // that is present but wrong still rejects the manifest.
               const auto it = root.find("programTrack");
               if (it == root.end() || it->is_null())
                   return true;
               VideoTrack program;
               if (!d.videoTrack(*it, program, "programTrack"))
                   return false;
               m.programTrack = std::move(program);
               return true;
           }()
        && d.requiredList(root, "switchEvents", m.switchEvents, switchEvent)
        && d.requiredList(root, "syncMarkers", m.syncMarkers, number)
        && d.requiredList(root, "markers", m.markers, marker) && [&] {
               const auto it = root.find("soundEvents");
               if (it == root.end() || it->is_null())
                   return true;
               // Decoded into a local because list() needs a plain vector; the optional is set
               // only once the elements have all passed.
               std::vector<SoundEvent> events;
               if (!d.list(*it, events, "soundEvents", soundEvent))
                   return false;
               m.soundEvents = std::move(events);
               return true;
           }()
        && d.optional(root, "timelineFPS", m.timelineFPS, "") && d.optional(root, "timecodeStart", m.timecodeStart, "")
        && d.optional(root, "timecodeStartFrames", m.timecodeStartFrames, "")
        && d.optional(root, "recordStopWallClock", m.recordStopWallClock, "")
        && d.optional(root, "durationSeconds", m.durationSeconds, "")
        && d.optional(root, "audioClockDriftSecondsAtStop", m.audioClockDriftSecondsAtStop, "");
    // `m` may be partly filled by now, so it is dropped and never handed out.
    if (!ok)
        return std::nullopt;
    return m;
}

} // namespace kb
