/*
 * Builds a scripted capture and playback card from JSON and plays its script to an input callback.
 * fromJson() flattens the script into single events, which deliverNext() takes one at a time. Both
 * step(), on its caller's thread, and runRealTime(), on the card's own thread, go through
 * deliverNext(), so they share one script position and frame index. Events flow after
 * SetCallback() and StartStreams(), in either order. The output half is separate: it accepts
 * frames after EnableVideoOutput() and keeps a copy of the last one. One mutex guards the changing
 * state of both halves and is released around callbacks.
 */
#include "FakeCard.h"

#include "FakePicture.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace kb::fake {

namespace {

// Packs the characters with the first in the highest byte: "Hp25" gives 0x48703235. The casts to
// uint8_t keep a character above 127 from being sign-extended over its neighbours. A wrong length
// throws a JSON exception, so fromJson() reports it like other malformed input.
FourCC codeOf(const std::string& text)
{
    if (text.size() != 4)
        throw nlohmann::json::type_error::create(302, "a four-character code is needed", nullptr);
    return (FourCC(std::uint8_t(text[0])) << 24) | (FourCC(std::uint8_t(text[1])) << 16)
           | (FourCC(std::uint8_t(text[2])) << 8) | FourCC(std::uint8_t(text[3]));
}

// {"mode":"Hp25","width":1920,"height":1080} with "fps" or "duration" and "timeScale".
ModeSpec modeOf(const nlohmann::json& json)
{
    ModeSpec mode;
    mode.mode = codeOf(json.value("mode", std::string("Hp25")));
    mode.width = json.value("width", 1920L);
    mode.height = json.value("height", 1080L);
    // "fps" wins over "duration" and "timeScale". A rate becomes 1000 ticks per frame on a scale
    // of fps * 1000, rounded: 29.97 gives 1000/29970. With none of the three keys the result is
    // 1000/25000, which is 25 fps.
    if (json.contains("fps")) {
        mode.duration = 1000;
        mode.timeScale = TimeScale(std::llround(json.at("fps").get<double>() * 1000));
    } else {
        mode.duration = json.value("duration", TimeValue(1000));
        mode.timeScale = json.value("timeScale", TimeScale(25000));
    }
    return mode;
}

} // namespace

CardSpec CardSpec::fromJson(const nlohmann::json& json)
{
    CardSpec spec;
    // A null name or id counts as absent; get() on null would throw.
    if (json.contains("name") && !json.at("name").is_null())
        spec.name = json.at("name").get<std::string>();
    if (json.contains("id") && !json.at("id").is_null())
        spec.id = json.at("id").get<std::int64_t>();
    spec.input = json.value("input", true);
    spec.playback = json.value("playback", true);
    // Follows "playback" unless given. The two can differ: GetInt() reports playback, while
    // QueryInterface() hands out the output by this flag.
    spec.output = json.value("output", spec.playback);
    spec.bgraOutput = json.value("bgraOutput", true);
    spec.realTime = json.value("realTime", false);
    spec.eventsAtStart = json.value("eventsAtStart", 0);
    spec.stopStreamsMillis = json.value("stopStreamsMillis", 0);
    spec.markFirstLine = json.value("markFirstLine", false);
    spec.picture = json.value("picture", std::string("bars75"));
    if (json.contains("format"))
        spec.format = modeOf(json.at("format"));
    for (const auto& event : json.value("script", nlohmann::json::array())) {
        // {"frames":3} becomes three separate events, so step(1) can stop between them. A count of
        // zero or less adds nothing. An entry with neither count must hold "formatChange", or at()
        // throws.
        if (event.contains("frames") || event.contains("noSignal")) {
            const bool signal = event.contains("frames");
            const int count = event.at(signal ? "frames" : "noSignal").get<int>();
            for (int i = 0; i < count; ++i)
                spec.script.push_back({signal ? InputEvent::Kind::frame : InputEvent::Kind::noSignal, {}, 0});
        } else {
            const auto& change = event.at("formatChange");
            spec.script.push_back({InputEvent::Kind::formatChange, modeOf(change), change.value("flags", 0u)});
        }
    }
    for (const auto& mode : json.value("outputModes", nlohmann::json::array()))
        spec.outputModes.push_back(modeOf(mode));
    spec.hardwareLagMicros = json.value("hardwareLagMicros", std::int64_t(0));
    if (json.contains("hardwareClockMicros"))
        spec.hardwareClockMicros = json.at("hardwareClockMicros").get<std::int64_t>();
    spec.enableResult = Result(json.value("enableResult", std::int64_t(0)));
    spec.startResult = Result(json.value("startResult", std::int64_t(0)));
    return spec;
}

// current_ is read from spec_, not from the moved-from parameter. This relies on spec_ being
// declared before current_ in the class.
FakeCard::FakeCard(CardSpec spec) : spec_(std::move(spec)), current_(spec_.format)
{
    liveObjects.fetch_sub(1); // cards are not counted
}

FakeCard::~FakeCard()
{
    // The thread has to end before the callback is released, since it may be delivering to it.
    shutDown();
    if (callback_)
        callback_->Release();
    liveObjects.fetch_add(1);
}

// Unplugging is final: unplugged_ stays set, so later StartStreams() calls fail. The lock is
// dropped before the join because the thread needs it to see quit_ and leave. A call from the
// real-time thread itself, through a callback, skips the join, as a thread cannot join itself.
void FakeCard::shutDown()
{
    {
        std::lock_guard lock(mutex_);
        unplugged_ = true;
        quit_ = true;
        streaming_ = false;
    }
    wake_.notify_all();
    if (realTimeThread_.joinable() && realTimeThread_.get_id() != std::this_thread::get_id())
        realTimeThread_.join();
}

Result FakeCard::QueryInterface(InterfaceID iid, void** object)
{
    // The class has several interface bases, so the cast picks which base pointer is returned. An
    // interface the spec switches off is answered as if the card did not have it.
    if (iid == kIIDUnknown)
        return answer<IDeckLink>(static_cast<IDeckLink*>(this), object);
    if (iid == kIIDProfileAttributes)
        return answer<IDeckLinkProfileAttributes>(static_cast<IDeckLinkProfileAttributes*>(this), object);
    if (iid == kIIDInput && spec_.input)
        return answer<IDeckLinkInput>(static_cast<IDeckLinkInput*>(this), object);
    if (iid == kIIDOutput && spec_.output)
        return answer<IDeckLinkOutput>(static_cast<IDeckLinkOutput*>(this), object);
    *object = nullptr;
    return kNoInterface;
}

Result FakeCard::GetDisplayName(const char** name)
{
    // Without a name the call fails and *name is left alone. Otherwise the caller gets a strdup()
    // copy to release with free().
    if (!spec_.name)
        return kFail;
    *name = strdup(spec_.name->c_str());
    return kOK;
}

Result FakeCard::GetInt(FourCC attribute, std::int64_t* value)
{
    if (attribute == kAttributePersistentID && spec_.id) {
        *value = *spec_.id;
        return kOK;
    }
    if (attribute == kAttributeVideoIOSupport) {
        *value = (spec_.input ? 1 : 0) | (spec_.playback ? kVideoIOSupportsPlayback : 0);
        return kOK;
    }
    return kFail;
}

// ---- Input ------------------------------------------------------------------------

Result FakeCard::EnableVideoInput(FourCC mode, FourCC pixelFormat, std::uint32_t)
{
    std::lock_guard lock(mutex_);
    // The call is counted and its arguments recorded even when enableResult is a failure. The
    // pixel format decides how later frames are painted; the mode is just recorded, as frame size
    // and rate come from current_.
    ++enableCount_;
    enabledMode_ = mode;
    enabledPixelFormat_ = pixelFormat;
    return spec_.enableResult;
}

Result FakeCard::DisableVideoInput()
{
    return kOK;
}

Result FakeCard::StartStreams()
{
    {
        std::lock_guard lock(mutex_);
        if (spec_.startResult != kOK)
            return spec_.startResult;
        if (unplugged_)
            return kFail;
        streaming_ = true;
        // A thread that is still joinable, as after PauseStreams(), is kept, so there is one at
        // most. The lock ends before step(), because deliverNext() takes the same non-recursive
        // mutex.
        if (spec_.realTime && !realTimeThread_.joinable())
            realTimeThread_ = std::thread([this] { runRealTime(); });
    }
    wake_.notify_all();
    // A capture thread that beats its caller: the first events arrive before this returns.
    step(spec_.eventsAtStart);
    return kOK;
}

Result FakeCard::StopStreams()
{
    // A driver finishing the frame under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(spec_.stopStreamsMillis));
    {
        std::lock_guard lock(mutex_);
        streaming_ = false;
        quit_ = true;
    }
    wake_.notify_all();
    if (realTimeThread_.joinable() && realTimeThread_.get_id() != std::this_thread::get_id())
        realTimeThread_.join();
    std::lock_guard lock(mutex_);
    // Cleared after the join, so that the thread of the next StartStreams() does not quit at once.
    // If a callback on the real-time thread stopped the streams, there was no join: that thread
    // carries on, and deliverNext() refuses until streaming resumes.
    quit_ = false;
    return kOK;
}

Result FakeCard::PauseStreams()
{
    // The real-time thread keeps ticking but delivers nothing. Script position and frame index
    // stay, so a restart continues where the script stood.
    std::lock_guard lock(mutex_);
    streaming_ = false;
    return kOK;
}

Result FakeCard::FlushStreams()
{
    // Nothing is queued: events are made at the moment of delivery.
    return kOK;
}

Result FakeCard::SetCallback(IDeckLinkInputCallback* callback)
{
    std::lock_guard lock(mutex_);
    // The new reference is taken before the old one is dropped, so setting the same callback again
    // cannot destroy it. Null clears the callback, which stops delivery.
    if (callback)
        callback->AddRef();
    if (callback_)
        callback_->Release();
    callback_ = callback;
    return kOK;
}

std::int64_t FakeCard::hardwareNowMicros() const
{
    // A fixed clock does not advance, which makes timestamps repeatable.
    if (spec_.hardwareClockMicros)
        return *spec_.hardwareClockMicros;
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Converts microseconds to ticks of the caller's scale, rounding down: 2000000 µs at scale 25000
// is 50000 ticks. A 1000/25000 mode at scale 90000 has 3600 ticks per frame. A time scale of zero
// is raised to 1 to avoid dividing by zero.
Result FakeCard::GetHardwareReferenceClock(TimeScale scale, TimeValue* hardwareTime, TimeValue* timeInFrame,
                                           TimeValue* ticksPerFrame)
{
    *hardwareTime = hardwareNowMicros() * scale / 1000000;
    *timeInFrame = 0;
    *ticksPerFrame = current_.duration * scale / std::max<TimeScale>(current_.timeScale, 1);
    return kOK;
}

std::shared_ptr<Picture> FakeCard::pictureFor(FourCC pixelFormat, long width, long height)
{
    // Painted once per pixel format and size, then reused. The caller must hold mutex_, which
    // guards the map.
    auto& picture = pictures_[{pixelFormat, width, height}];
    if (!picture)
        picture = paintPicture(spec_.picture, pixelFormat, width, height, spec_.markFirstLine);
    return picture;
}

// The next scripted event, or a frame with signal once the script is done. The callback
// is called without the card's lock: it may call back into the input.
bool FakeCard::deliverNext()
{
    IDeckLinkInputCallback* callback = nullptr;
    InputEvent event;
    IDeckLinkVideoInputFrame* frame = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (!streaming_ || !callback_)
            return false;
        callback = callback_;
        // This extra reference keeps the callback alive if SetCallback() replaces it once the lock
        // is gone.
        callback->AddRef();
        // Past the end of the script, event keeps its default kind, a frame with signal.
        if (scriptPosition_ < spec_.script.size())
            event = spec_.script[scriptPosition_++];
        if (event.kind == InputEvent::Kind::formatChange) {
            current_ = event.format;
        } else {
            // 1000/25000 gives 40000 µs, so the frame with index 3 is stamped 120000. Frames
            // without signal take an index and a picture too, and differ in the flag.
            const TimeValue durationMicros = current_.duration * 1000000 / std::max<TimeScale>(current_.timeScale, 1);
            const std::uint32_t flags = event.kind == InputEvent::Kind::noSignal ? kFrameHasNoInputSource : 0;
            frame = new FakeInputFrame(pictureFor(enabledPixelFormat_, current_.width, current_.height), flags,
                                       frameIndex_ * durationMicros, durationMicros,
                                       hardwareNowMicros() - spec_.hardwareLagMicros);
            ++frameIndex_;
        }
    }
    if (frame) {
        callback->VideoInputFrameArrived(frame, nullptr);
        // Drops the creator's reference; a receiver that wants the frame longer must hold its own.
        frame->Release();
    } else {
        auto* mode = new FakeDisplayMode(event.format);
        callback->VideoInputFormatChanged(1, mode, event.detectedFlags);
        mode->Release();
    }
    callback->Release();
    return true;
}

int FakeCard::step(int events)
{
    int delivered = 0;
    // Ends early when streams are stopped or there is no callback, even if a callback did that
    // midway. The end of the script does not end it.
    while (delivered < events && deliverNext())
        ++delivered;
    return delivered;
}

void FakeCard::runRealTime()
{
    auto next = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    while (!quit_) {
        const auto period = std::chrono::microseconds(current_.duration * 1000000 / std::max<TimeScale>(current_.timeScale, 1));
        // Deadlines build on the previous one, not on the present time, so delays do not add up;
        // after a slow callback the next waits return at once until it has caught up. The period
        // is worked out anew each round, so a format change alters the pace.
        next += period;
        wake_.wait_until(lock, next, [this] { return quit_; });
        if (quit_)
            break;
        // deliverNext() locks the mutex itself, and the callback may call back into the card.
        lock.unlock();
        deliverNext();
        lock.lock();
    }
}

void FakeCard::inputState(std::uint32_t* pixelFormat, std::uint32_t* mode, int* enableCount)
{
    std::lock_guard lock(mutex_);
    *pixelFormat = enabledPixelFormat_;
    *mode = enabledMode_;
    *enableCount = enableCount_;
}

// ---- Output -----------------------------------------------------------------------

Result FakeCard::GetDisplayModeIterator(IDeckLinkDisplayModeIterator** iterator)
{
    *iterator = new FakeDisplayModeIterator(spec_.outputModes);
    return kOK;
}

Result FakeCard::DoesSupportVideoMode(std::uint32_t, FourCC mode, FourCC pixelFormat, std::uint32_t, std::uint32_t,
                                      FourCC* actualMode, bool* supported)
{
    // An unsupported mode is still a successful call; the answer is in *supported. BGRA can be
    // refused for a listed mode, and actualMode may be null.
    const bool listed = std::any_of(spec_.outputModes.begin(), spec_.outputModes.end(),
                                    [&](const ModeSpec& m) { return m.mode == mode; });
    *supported = listed && (pixelFormat != kPixel8BitBGRA || spec_.bgraOutput);
    if (actualMode)
        *actualMode = mode;
    return kOK;
}

Result FakeCard::EnableVideoOutput(FourCC mode, std::uint32_t)
{
    const bool listed = std::any_of(spec_.outputModes.begin(), spec_.outputModes.end(),
                                    [&](const ModeSpec& m) { return m.mode == mode; });
    std::lock_guard lock(mutex_);
    // A failed enable also turns off an output that was on, while outputMode_ and the count keep
    // the last success.
    outputEnabled_ = listed;
    if (listed) {
        outputMode_ = mode;
        ++outputEnableCount_;
    }
    return listed ? kOK : kFail;
}

Result FakeCard::DisableVideoOutput()
{
    std::lock_guard lock(mutex_);
    outputEnabled_ = false;
    return kOK;
}

Result FakeCard::RowBytesForPixelFormat(FourCC pixelFormat, long width, long* rowBytes)
{
    *rowBytes = rowBytesFor(pixelFormat, width);
    return kOK;
}

Result FakeCard::CreateVideoFrame(long width, long height, long rowBytes, FourCC pixelFormat, std::uint32_t,
                                  IDeckLinkMutableVideoFrame** frame)
{
    // Rows may be longer than the pixels need, but not shorter. The buffer covers the padding:
    // 7680 row bytes by 1080 lines is 8294400 bytes, zeroed.
    if (width <= 0 || height <= 0 || rowBytes < rowBytesFor(pixelFormat, width)) {
        *frame = nullptr;
        return kFail;
    }
    auto picture = std::make_shared<Picture>();
    picture->width = width;
    picture->height = height;
    picture->rowBytes = rowBytes;
    picture->pixelFormat = pixelFormat;
    picture->bytes.assign(std::size_t(rowBytes * height), 0);
    *frame = new FakeMutableFrame(std::move(picture));
    return kOK;
}

Result FakeCard::DisplayVideoFrameSync(IDeckLinkVideoFrame* frame)
{
    void* buffer = nullptr;
    if (!frame || frame->QueryInterface(kIIDVideoBuffer, &buffer) != kOK || !buffer)
        return kFail;
    auto* video = static_cast<IDeckLinkVideoBuffer*>(buffer);
    void* bytes = nullptr;
    video->GetBytes(&bytes);
    std::unique_lock lock(mutex_);
    const bool shown = outputEnabled_ && bytes;
    if (shown) {
        ++displayedCount_;
        lastDisplayed_.width = frame->GetWidth();
        lastDisplayed_.height = frame->GetHeight();
        lastDisplayed_.rowBytes = frame->GetRowBytes();
        lastDisplayed_.pixelFormat = frame->GetPixelFormat();
        const auto* begin = static_cast<const std::uint8_t*>(bytes);
        // A deep copy, so the caller may reuse the frame at once. It is made under the lock, so
        // displayed() cannot see half a frame.
        lastDisplayed_.bytes.assign(begin, begin + lastDisplayed_.rowBytes * lastDisplayed_.height);
    }
    lock.unlock();
    // Gives back the reference from QueryInterface(), whether or not the frame was shown.
    video->Release();
    return shown ? kOK : kFail;
}

void FakeCard::outputState(std::uint32_t* mode, int* enableCount, bool* enabled)
{
    std::lock_guard lock(mutex_);
    *mode = outputMode_;
    *enableCount = outputEnableCount_;
    *enabled = outputEnabled_;
}

long FakeCard::displayed(std::uint8_t* bytes, long capacity, long* width, long* height, long* rowBytes,
                         std::uint32_t* pixelFormat)
{
    std::lock_guard lock(mutex_);
    // Null bytes asks for the count and layout alone. The copy is cut to capacity, with a negative
    // one taken as 0; rowBytes times height tells the caller the full size.
    if (bytes)
        std::memcpy(bytes, lastDisplayed_.bytes.data(), std::min(std::size_t(std::max(capacity, 0L)), lastDisplayed_.bytes.size()));
    *width = lastDisplayed_.width;
    *height = lastDisplayed_.height;
    *rowBytes = lastDisplayed_.rowBytes;
    *pixelFormat = lastDisplayed_.pixelFormat;
    return displayedCount_;
}

} // namespace kb::fake
