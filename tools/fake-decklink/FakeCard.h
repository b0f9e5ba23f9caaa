#pragma once

// One scripted card of the fake driver: the card object with its attributes, its input
// (scripted frames, signal loss and format changes, delivered by step() or, for a
// real-time card, by a thread of its own at the signal's rate) and its output (display
// modes, BGRA support, and a record of the frames shown).

#include "FakeObjects.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kb::fake {

struct InputEvent {
    enum class Kind { frame, noSignal, formatChange } kind = Kind::frame;
    ModeSpec format;            // formatChange
    std::uint32_t detectedFlags = 0; // formatChange
};

struct CardSpec {
    std::optional<std::string> name;
    std::optional<std::int64_t> id;
    bool input = true;
    bool playback = true;
    bool output = true;
    bool bgraOutput = true;
    bool realTime = false;
    int eventsAtStart = 0; // delivered on the caller's thread inside StartStreams()
    int stopStreamsMillis = 0; // how long StopStreams() takes
    bool markFirstLine = false;
    std::string picture = "bars75";
    ModeSpec format;
    std::vector<InputEvent> script;
    std::vector<ModeSpec> outputModes;
    std::int64_t hardwareLagMicros = 0;
    std::optional<std::int64_t> hardwareClockMicros;
    Result enableResult = kOK;
    Result startResult = kOK;

    // Throws nlohmann::json::exception for a malformed card.
    static CardSpec fromJson(const nlohmann::json& json);
};

class FakeCard final : public Counted<IDeckLink, IDeckLinkProfileAttributes, IDeckLinkInput, IDeckLinkOutput> {
public:
    explicit FakeCard(CardSpec spec);

    std::int64_t idOrZero() const { return spec_.id.value_or(0); }
    int step(int events);
    void inputState(std::uint32_t* pixelFormat, std::uint32_t* mode, int* enableCount);
    // The mode of the last successful EnableVideoOutput, how often it succeeded, and
    // whether the output is enabled now.
    void outputState(std::uint32_t* mode, int* enableCount, bool* enabled);
    long displayed(std::uint8_t* bytes, long capacity, long* width, long* height, long* rowBytes,
                   std::uint32_t* pixelFormat);
    // Ends the real-time thread (unplug); the card object may live on in its holders.
    void shutDown();

    Result QueryInterface(InterfaceID iid, void** object) override;
    Result GetDisplayName(const char** name) override;
    Result GetInt(FourCC attribute, std::int64_t* value) override;

    Result EnableVideoInput(FourCC mode, FourCC pixelFormat, std::uint32_t flags) override;
    Result DisableVideoInput() override;
    Result StartStreams() override;
    Result StopStreams() override;
    Result PauseStreams() override;
    Result FlushStreams() override;
    Result SetCallback(IDeckLinkInputCallback* callback) override;
    Result GetHardwareReferenceClock(TimeScale scale, TimeValue* hardwareTime, TimeValue* timeInFrame,
                                     TimeValue* ticksPerFrame) override;

    Result GetDisplayModeIterator(IDeckLinkDisplayModeIterator** iterator) override;
    Result DoesSupportVideoMode(std::uint32_t connection, FourCC mode, FourCC pixelFormat, std::uint32_t conversion,
                                std::uint32_t flags, FourCC* actualMode, bool* supported) override;
    Result EnableVideoOutput(FourCC mode, std::uint32_t flags) override;
    Result DisableVideoOutput() override;
    Result RowBytesForPixelFormat(FourCC pixelFormat, long width, long* rowBytes) override;
    Result CreateVideoFrame(long width, long height, long rowBytes, FourCC pixelFormat, std::uint32_t flags,
                            IDeckLinkMutableVideoFrame** frame) override;
    Result DisplayVideoFrameSync(IDeckLinkVideoFrame* frame) override;

private:
    ~FakeCard() override;
    bool deliverNext();
    std::int64_t hardwareNowMicros() const;
    std::shared_ptr<Picture> pictureFor(FourCC pixelFormat, long width, long height);
    void runRealTime();

    const CardSpec spec_;
    std::mutex mutex_;
    IDeckLinkInputCallback* callback_ = nullptr;
    bool streaming_ = false;
    FourCC enabledPixelFormat_ = 0;
    FourCC enabledMode_ = 0;
    int enableCount_ = 0;
    ModeSpec current_;
    std::size_t scriptPosition_ = 0;
    std::int64_t frameIndex_ = 0;
    std::map<std::tuple<FourCC, long, long>, std::shared_ptr<Picture>> pictures_;

    std::thread realTimeThread_;
    std::condition_variable wake_;
    bool quit_ = false;
    bool unplugged_ = false;

    bool outputEnabled_ = false;
    std::uint32_t outputMode_ = 0;
    int outputEnableCount_ = 0;
    long displayedCount_ = 0;
    Picture lastDisplayed_;
};

} // namespace kb::fake
