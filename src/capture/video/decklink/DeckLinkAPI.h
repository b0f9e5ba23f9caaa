#pragma once

// The DeckLink driver's interfaces as this program calls them: COM-style objects
// (QueryInterface, AddRef, Release; 32-bit results, 0 for success) reached through the
// entry points that DeckLinkRuntime resolves.
//
// These declarations are our own and hold only what the capture, output and discovery
// code calls. Their method order, the interface ids and the entry point names are not
// checked against the vendor's driver: the fake driver built for the tests implements
// exactly this file, and it is the only driver they have been run against. Whoever checks
// them against a real driver changes this file and DeckLinkSymbols only.
//
// Strings returned by the driver are heap strings the caller frees with std::free().

#include <cstdint>

namespace kb::dl {

using Result = std::int32_t;
using TimeValue = std::int64_t; // in units of the TimeScale it is asked for
using TimeScale = std::int64_t;
using FourCC = std::uint32_t;

constexpr Result kOK = 0;
constexpr Result kFalse = 1;
constexpr Result kNoInterface = static_cast<Result>(0x80000004u);
constexpr Result kFail = static_cast<Result>(0x80004005u);
constexpr Result kPointer = static_cast<Result>(0x80000008u); // a pointer that is not there

// 'abcd' as the 32-bit value written from its most significant byte.
constexpr FourCC fourCC(const char (&code)[5])
{
    return (FourCC(std::uint8_t(code[0])) << 24) | (FourCC(std::uint8_t(code[1])) << 16)
           | (FourCC(std::uint8_t(code[2])) << 8) | FourCC(std::uint8_t(code[3]));
}

// Display modes, pixel formats, colour spaces and attribute ids.
constexpr FourCC kModeHD1080p25 = fourCC("Hp25");
constexpr FourCC kModeUnknown = fourCC("iunk");
constexpr FourCC kPixel8BitYUV = fourCC("2vuy");
constexpr FourCC kPixel10BitYUV = fourCC("v210");
constexpr FourCC kPixel8BitBGRA = fourCC("BGRA");
constexpr FourCC kPixel10BitRGB = fourCC("r210");
constexpr FourCC kAttributePersistentID = fourCC("peid");
constexpr FourCC kAttributeVideoIOSupport = fourCC("vios");
constexpr FourCC kAttributeAPIVersion = fourCC("vers");

constexpr std::int64_t kVideoIOSupportsPlayback = 2;        // bit 1 of 'vios'
constexpr std::uint32_t kInputEnableFormatDetection = 1;     // EnableVideoInput flags
constexpr std::uint32_t kFrameHasNoInputSource = 0x80000000u; // frame flags
constexpr std::uint32_t kDetectedRGB444 = 2;                  // format-change detected flags
constexpr std::uint32_t kDetected10BitDepth = 16;
constexpr std::uint32_t kBufferAccessRead = 1;               // StartAccess / EndAccess
constexpr std::uint32_t kBufferAccessWrite = 2;

// Interface ids: 16 bytes, passed by value.
struct InterfaceID {
    std::uint8_t bytes[16];
    friend bool operator==(const InterfaceID&, const InterfaceID&) = default;
};

// Ours: the last byte tells the interfaces apart. Unconfirmed against a real driver.
constexpr InterfaceID interfaceID(std::uint8_t tag)
{
    return {{0x6b, 0x62, 0x64, 0x6c, 0x00, 0x00, 0x40, 0x00, 0x80, 0x00, 0x4b, 0x42, 0x44, 0x4c, 0x00, tag}};
}
constexpr InterfaceID kIIDUnknown = interfaceID(0);
constexpr InterfaceID kIIDInput = interfaceID(1);
constexpr InterfaceID kIIDOutput = interfaceID(2);
constexpr InterfaceID kIIDProfileAttributes = interfaceID(3);
constexpr InterfaceID kIIDVideoBuffer = interfaceID(4);
constexpr InterfaceID kIIDVideoFrame = interfaceID(5);
constexpr InterfaceID kIIDInputCallback = interfaceID(6);
constexpr InterfaceID kIIDDeviceNotificationCallback = interfaceID(7);

// The base of every interface. No virtual destructor: objects die through Release().
class IUnknown {
public:
    virtual Result QueryInterface(InterfaceID iid, void** object) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

class IDeckLinkVideoBuffer : public IUnknown {
public:
    virtual Result GetBytes(void** buffer) = 0;
    virtual Result StartAccess(std::uint32_t accessFlags) = 0;
    virtual Result EndAccess(std::uint32_t accessFlags) = 0;

protected:
    ~IDeckLinkVideoBuffer() = default;
};

// Its pixels are reached through IDeckLinkVideoBuffer (QueryInterface).
class IDeckLinkVideoFrame : public IUnknown {
public:
    virtual long GetWidth() = 0;
    virtual long GetHeight() = 0;
    virtual long GetRowBytes() = 0;
    virtual FourCC GetPixelFormat() = 0;
    virtual std::uint32_t GetFlags() = 0;

protected:
    ~IDeckLinkVideoFrame() = default;
};

class IDeckLinkMutableVideoFrame : public IDeckLinkVideoFrame {
protected:
    ~IDeckLinkMutableVideoFrame() = default;
};

class IDeckLinkVideoInputFrame : public IDeckLinkVideoFrame {
public:
    virtual Result GetStreamTime(TimeValue* frameTime, TimeValue* frameDuration, TimeScale scale) = 0;
    virtual Result GetHardwareReferenceTimestamp(TimeScale scale, TimeValue* frameTime, TimeValue* frameDuration) = 0;

protected:
    ~IDeckLinkVideoInputFrame() = default;
};

class IDeckLinkDisplayMode : public IUnknown {
public:
    virtual FourCC GetDisplayMode() = 0;
    virtual long GetWidth() = 0;
    virtual long GetHeight() = 0;
    virtual Result GetFrameRate(TimeValue* frameDuration, TimeScale* timeScale) = 0;

protected:
    ~IDeckLinkDisplayMode() = default;
};

class IDeckLinkDisplayModeIterator : public IUnknown {
public:
    virtual Result Next(IDeckLinkDisplayMode** mode) = 0;

protected:
    ~IDeckLinkDisplayModeIterator() = default;
};

// Never looked at: audio input is never enabled.
class IDeckLinkAudioInputPacket;

class IDeckLinkInputCallback : public IUnknown {
public:
    virtual Result VideoInputFormatChanged(std::uint32_t events, IDeckLinkDisplayMode* mode,
                                           std::uint32_t detectedFlags) = 0;
    virtual Result VideoInputFrameArrived(IDeckLinkVideoInputFrame* frame, IDeckLinkAudioInputPacket* audio) = 0;

protected:
    ~IDeckLinkInputCallback() = default;
};

class IDeckLinkInput : public IUnknown {
public:
    virtual Result EnableVideoInput(FourCC mode, FourCC pixelFormat, std::uint32_t flags) = 0;
    virtual Result DisableVideoInput() = 0;
    virtual Result StartStreams() = 0;
    virtual Result StopStreams() = 0;
    virtual Result PauseStreams() = 0;
    virtual Result FlushStreams() = 0;
    virtual Result SetCallback(IDeckLinkInputCallback* callback) = 0;
    virtual Result GetHardwareReferenceClock(TimeScale scale, TimeValue* hardwareTime, TimeValue* timeInFrame,
                                             TimeValue* ticksPerFrame) = 0;

protected:
    ~IDeckLinkInput() = default;
};

class IDeckLinkOutput : public IUnknown {
public:
    virtual Result GetDisplayModeIterator(IDeckLinkDisplayModeIterator** iterator) = 0;
    // connection 0 = the current one; conversion 0 = none; flags 0 = default.
    virtual Result DoesSupportVideoMode(std::uint32_t connection, FourCC mode, FourCC pixelFormat,
                                        std::uint32_t conversion, std::uint32_t flags, FourCC* actualMode,
                                        bool* supported) = 0;
    virtual Result EnableVideoOutput(FourCC mode, std::uint32_t flags) = 0;
    virtual Result DisableVideoOutput() = 0;
    virtual Result RowBytesForPixelFormat(FourCC pixelFormat, long width, long* rowBytes) = 0;
    virtual Result CreateVideoFrame(long width, long height, long rowBytes, FourCC pixelFormat,
                                    std::uint32_t flags, IDeckLinkMutableVideoFrame** frame) = 0;
    virtual Result DisplayVideoFrameSync(IDeckLinkVideoFrame* frame) = 0;

protected:
    ~IDeckLinkOutput() = default;
};

class IDeckLinkProfileAttributes : public IUnknown {
public:
    virtual Result GetInt(FourCC attribute, std::int64_t* value) = 0;

protected:
    ~IDeckLinkProfileAttributes() = default;
};

class IDeckLink : public IUnknown {
public:
    virtual Result GetDisplayName(const char** name) = 0;

protected:
    ~IDeckLink() = default;
};

class IDeckLinkIterator : public IUnknown {
public:
    // kOK with a card, kFalse (and null) when there are no more.
    virtual Result Next(IDeckLink** card) = 0;

protected:
    ~IDeckLinkIterator() = default;
};

class IDeckLinkDeviceNotificationCallback : public IUnknown {
public:
    virtual Result DeckLinkDeviceArrived(IDeckLink* card) = 0;
    virtual Result DeckLinkDeviceRemoved(IDeckLink* card) = 0;

protected:
    ~IDeckLinkDeviceNotificationCallback() = default;
};

class IDeckLinkDiscovery : public IUnknown {
public:
    virtual Result InstallDeviceNotifications(IDeckLinkDeviceNotificationCallback* callback) = 0;
    virtual Result UninstallDeviceNotifications() = 0;

protected:
    ~IDeckLinkDiscovery() = default;
};

class IDeckLinkAPIInformation : public IUnknown {
public:
    virtual Result GetInt(FourCC attribute, std::int64_t* value) = 0;
    virtual Result GetString(FourCC attribute, const char** value) = 0;

protected:
    ~IDeckLinkAPIInformation() = default;
};

// The conversion service; resolved with the other entry points but not called: pictures
// are converted by our own code (DeckLinkPictureConverter, UyvyOutputConverter).
class IDeckLinkVideoConversion;

// The entry points' signatures. Each returns a new object with one reference, or null.
using CreateIteratorFunction = IDeckLinkIterator* (*)();
using CreateDiscoveryFunction = IDeckLinkDiscovery* (*)();
using CreateAPIInformationFunction = IDeckLinkAPIInformation* (*)();
using CreateVideoConversionFunction = IDeckLinkVideoConversion* (*)();

} // namespace kb::dl
