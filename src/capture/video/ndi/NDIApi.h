#pragma once

// The records, constants and function types of the NDI runtime (libndi.so.5) as this
// program calls it. They are declared here, for the operations and fields we use, rather
// than taken from the vendor's package: the runtime is loaded at run time and may be
// absent, and nothing of it is needed to build. Field order and widths follow the
// runtime's C interface (version 5); the project's fake runtime (tests) implements the
// same declarations.
//
// Units: frame rates are numerator/denominator; timecodes and timestamps count 100 ns;
// strides are bytes.

#include <cstdint>
#include <limits>

namespace kb::ndi {

using FindInstance = void*;
using RecvInstance = void*;
using SendInstance = void*;

// Both the "synthesise a timecode for me" value of a sent frame and the "no timestamp"
// value of a received one.
inline constexpr std::int64_t kTimecodeSynthesize = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t kTimestampUndefined = std::numeric_limits<std::int64_t>::max();

constexpr std::uint32_t fourCC(char a, char b, char c, char d)
{
    return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 | std::uint32_t(std::uint8_t(c)) << 16 |
           std::uint32_t(std::uint8_t(d)) << 24;
}
inline constexpr std::uint32_t kFourCCBGRA = fourCC('B', 'G', 'R', 'A');
inline constexpr std::uint32_t kFourCCBGRX = fourCC('B', 'G', 'R', 'X');
inline constexpr std::uint32_t kFourCCAudioFLTP = fourCC('F', 'L', 'T', 'p');

// What a capture returned.
enum FrameType : int {
    kFrameTypeNone = 0,
    kFrameTypeVideo = 1,
    kFrameTypeAudio = 2,
    kFrameTypeMetadata = 3,
    kFrameTypeError = 4,
    kFrameTypeStatusChange = 100,
};

inline constexpr int kRecvColorFormatBGRXBGRA = 0;
inline constexpr int kRecvBandwidthHighest = 100;
inline constexpr int kFrameFormatProgressive = 1;

struct Source {
    const char* name = nullptr; // UTF-8
    const char* urlAddress = nullptr;
};

struct FindCreate {
    bool showLocalSources = true;
    const char* groups = nullptr;
    const char* extraIPs = nullptr;
};

struct RecvCreateV3 {
    Source sourceToConnectTo;
    int colorFormat = kRecvColorFormatBGRXBGRA;
    int bandwidth = kRecvBandwidthHighest;
    bool allowVideoFields = false;
    const char* receiverName = nullptr; // UTF-8
};

struct SendCreate {
    const char* name = nullptr; // UTF-8
    const char* groups = nullptr;
    bool clockVideo = true;
    bool clockAudio = false;
};

struct VideoFrameV2 {
    int xres = 0;
    int yres = 0;
    std::uint32_t fourCC = 0;
    int frameRateN = 0;
    int frameRateD = 0;
    float pictureAspectRatio = 0; // 0: width / height
    int frameFormatType = kFrameFormatProgressive;
    std::int64_t timecode = kTimecodeSynthesize;
    std::uint8_t* data = nullptr;
    int lineStrideBytes = 0;
    const char* metadata = nullptr;
    std::int64_t timestamp = 0;
};

struct AudioFrameV3 {
    int sampleRate = 0;
    int channelCount = 0;
    int sampleCount = 0; // per channel
    std::int64_t timecode = kTimecodeSynthesize;
    std::uint32_t fourCC = kFourCCAudioFLTP;
    std::uint8_t* data = nullptr; // planar 32-bit float
    int channelStrideBytes = 0;
    const char* metadata = nullptr;
    std::int64_t timestamp = 0;
};

struct MetadataFrame {
    int length = 0;
    std::int64_t timecode = 0;
    char* data = nullptr;
};

// The table "NDIlib_v5_load" returns. Only its first entry, the runtime's initialise
// function, is used (operations are looked up by their exported names), so the rest of
// the table is not declared.
struct V5Table {
    bool (*initialize)();
};

using LoadFn = const V5Table* (*)();
using FindCreateV2Fn = FindInstance (*)(const FindCreate*);
using FindGetCurrentSourcesFn = const Source* (*)(FindInstance, std::uint32_t* count);
using RecvCreateV3Fn = RecvInstance (*)(const RecvCreateV3*);
using RecvCaptureV3Fn = int (*)(RecvInstance, VideoFrameV2*, AudioFrameV3*, MetadataFrame*, std::uint32_t timeoutMs);
using RecvFreeVideoV2Fn = void (*)(RecvInstance, const VideoFrameV2*);
using RecvFreeAudioV3Fn = void (*)(RecvInstance, const AudioFrameV3*);
using RecvGetNoConnectionsFn = int (*)(RecvInstance);
using RecvDestroyFn = void (*)(RecvInstance);
using SendCreateFn = SendInstance (*)(const SendCreate*);
using SendDestroyFn = void (*)(SendInstance);
using SendSendVideoV2Fn = void (*)(SendInstance, const VideoFrameV2*);

inline constexpr const char* kLoadSymbol = "NDIlib_v5_load";

} // namespace kb::ndi
