// A guest as a picture source and an audio input: conversion, arrival rate, the
// recording lead, the ring and what detaching leaves behind.

#include "app/sources/ManagedVideoSource.h"
#include "call/CallGuest.h"
#include "call/fake/FakeRemoteTracks.h"
#include "call/GuestAudioRenderer.h"
#include "call/GuestFrameConverter.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace kb {
namespace {

// Planes of one flat, opaque mid-grey picture in a guest's format.
struct GuestPicture {
    // The frame points into these vectors, so a picture must stay alive while its frame is
    // delivered, and a copy would still point at the original's bytes. BGRA uses y alone, NV12
    // keeps both chroma channels in u, and I420 fills all three.
    std::vector<std::uint8_t> y, u, v;
    MediaRoomVideoFrame frame;

    GuestPicture(MediaRoomVideoFrame::Format format, int width, int height)
    {
        frame.format = format;
        frame.width = width;
        frame.height = height;
        switch (format) {
        case MediaRoomVideoFrame::Format::bgra:
            // BGRA is one packed plane of four bytes a pixel, so a 64x36 picture takes 9216 bytes
            // in rows of 256.
            y.assign(std::size_t(width) * 4 * std::size_t(height), 0x80);
            // Alpha is the fourth byte of each pixel. Without this step the picture would be half
            // transparent and not opaque as the test expects.
            for (std::size_t alpha = 3; alpha < y.size(); alpha += 4)
                y[alpha] = 0xFF;
            frame.planes = {y.data(), nullptr, nullptr};
            frame.bytesPerRow = {width * 4, 0, 0};
            break;
        case MediaRoomVideoFrame::Format::i420:
            // Luma has one byte a pixel. With both chroma planes at 128, the neutral value, the
            // picture has no colour, so the three colour channels come out alike.
            y.assign(std::size_t(width * height), 128);
            // Chroma is halved in both directions: 1280x720 gives 640x360, or 230400 bytes in each
            // plane. The sizes must be even, since the division drops any remainder.
            u.assign(std::size_t(width * height / 4), 128);
            v.assign(std::size_t(width * height / 4), 128);
            frame.planes = {y.data(), u.data(), v.data()};
            frame.bytesPerRow = {width, width / 2, width / 2};
            break;
        case MediaRoomVideoFrame::Format::nv12:
            y.assign(std::size_t(width * height), 128);
            // U and V share one plane in pairs, at half the height but with rows as wide as luma:
            // 1280x720 gives 460800 bytes in rows of 1280.
            u.assign(std::size_t(width * height / 2), 128);
            frame.planes = {y.data(), u.data(), nullptr};
            frame.bytesPerRow = {width, width, 0};
            break;
        }
    }
};

// Keeps pictures and states in the order they arrive. The tests read both lists right after
// deliver(), with no wait and no lock, so they depend on the guest calling its delegate before
// deliver() returns.
class RecordingDelegate : public VideoSourceDelegate {
public:
    void videoSourceDidProduce(VideoSource&, const VideoFrame& frame) override { frames.push_back(frame); }
    void videoSourceSignalStateChanged(VideoSource&, const VideoSignalState& state) override { states.push_back(state); }
    std::vector<VideoFrame> frames;
    std::vector<VideoSignalState> states;
};

// A guest on a clock that moves only when the test moves it, so gaps and time stamps are exact.
// The clock is read through the rig's own address, so a rig must not be copied or moved while its
// guest is in use.
struct GuestRig {
    double clock = 100.0;
    // The name is left empty on purpose: the guest then shows as "Guest", which the rate test
    // checks and the ring test relies on.
    std::shared_ptr<CallGuest> guest =
        std::make_shared<CallGuest>("guest:a", "", [this] { return clock; });
    std::shared_ptr<FakeRemoteVideoTrack> video = std::make_shared<FakeRemoteVideoTrack>();
    std::shared_ptr<FakeRemoteAudioTrack> audio = std::make_shared<FakeRemoteAudioTrack>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();

    GuestRig() { guest->setDelegate(delegate); }
};

TEST(CallGuestTest, EveryFormatReachesTheManagedSourceAsBGRAOfItsSize)
{
    for (const auto format : {MediaRoomVideoFrame::Format::i420, MediaRoomVideoFrame::Format::nv12,
                              MediaRoomVideoFrame::Format::bgra}) {
        SCOPED_TRACE(int(format));
        auto guest = std::make_shared<CallGuest>("guest:b", "Bo");
        auto track = std::make_shared<FakeRemoteVideoTrack>();
        const auto managed = ManagedVideoSource::create(guest);
        managed->start();
        guest->attach(track);
        EXPECT_TRUE(track->statisticsReporting());
        GuestPicture picture(format, 1280, 720);
        track->deliver(picture.frame);
        // The store is read without a wait, so the conversion has to be finished within deliver().
        const auto latest = managed->frameStore()->latest();
        ASSERT_TRUE(latest && latest->pixelBuffer);
        EXPECT_EQ(latest->pixelBuffer->width(), 1280);
        EXPECT_EQ(latest->pixelBuffer->height(), 720);
        // A pixel from the middle of the picture, with alpha in the top byte and the three colour
        // channels below it.
        const std::uint32_t pixel = latest->pixelBuffer->pixel(640, 360);
        EXPECT_EQ(pixel >> 24, 0xFFu);
        for (int shift : {0, 8, 16}) // limited-range 128 is a little darker than 0x80
            EXPECT_NEAR(int((pixel >> shift) & 0xFF), 0x80, 10);
        // Unlike the picture, the signal state may come through queued events, so each poll runs
        // the event loop before it looks.
        EXPECT_TRUE(test::waitUntil(
            [&] {
                QCoreApplication::processEvents();
                return managed->signalState().isActive();
            },
            std::chrono::seconds(30)));
        // Stopping must take the guest's renderer off the track, or the track would go on
        // delivering to a stopped guest.
        guest->stop();
        EXPECT_EQ(track->rendererCount(), 0u);
    }
}

TEST(CallGuestTest, ThePoolIsReplacedOncePerSizeChange)
{
    GuestFrameConverter converter;
    GuestPicture small(MediaRoomVideoFrame::Format::i420, 640, 360);
    GuestPicture large(MediaRoomVideoFrame::Format::i420, 1280, 720);
    // Pictures of the same size share one pool, so three conversions still count as one pool made.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(converter.convert(small.frame));
    EXPECT_EQ(converter.poolsMade(), 1);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(converter.convert(large.frame));
    EXPECT_EQ(converter.poolsMade(), 2);
    // A picture without any pixels has to be refused with an empty result.
    GuestPicture empty(MediaRoomVideoFrame::Format::i420, 0, 0);
    EXPECT_FALSE(converter.convert(empty.frame));
}

TEST(CallGuestTest, TheRateIsNoneUntilTheSecondPictureThenARunningAverage)
{
    GuestRig rig;
    EXPECT_EQ(rig.guest->displayName(), "Guest");
    ASSERT_FALSE(rig.guest->start());
    rig.guest->attach(rig.video);
    GuestPicture picture(MediaRoomVideoFrame::Format::i420, 320, 180);
    rig.video->deliver(picture.frame);
    // A rate needs a gap between two pictures, so a single one leaves it unset.
    EXPECT_FALSE(rig.guest->nominalFPS());
    rig.clock += 0.05;
    rig.video->deliver(picture.frame);
    ASSERT_TRUE(rig.guest->nominalFPS());
    // The first gap is taken as it is: 1 / 0.05 s gives 20 pictures a second.
    EXPECT_NEAR(*rig.guest->nominalFPS(), 20.0, 1e-9);
    // A burst (below 0.1 ms, counted as 0.1 ms) moves the average gap a tenth of the way:
    // the rate stays near the stream's, not thousands of pictures a second.
    rig.clock += 0.00001;
    rig.video->deliver(picture.frame);
    // The average gap becomes 0.045 + 0.00001 = 0.04501 s, which reads as about 22.2 a second.
    EXPECT_NEAR(*rig.guest->nominalFPS(), 1.0 / (0.05 * 0.9 + 0.0001 * 0.1), 1e-6);

    ASSERT_EQ(rig.delegate->states.size(), 4u); // noSignal at start, active per picture
    EXPECT_EQ(rig.delegate->states.front(), VideoSignalState::noSignal());
    EXPECT_EQ(rig.delegate->states.back(), VideoSignalState::active());

    // A 25 fps guest whose pictures arrive in pairs (0 and 80 ms apart) still reads 25.
    for (int i = 0; i < 200; ++i) {
        // Even steps wait 80 ms and odd ones not at all. With a tenth of the weight on each new
        // gap, the average swings between about 42 ms and 38 ms, or 23.7 and 26.4 a second, hence
        // the tolerance of 2.
        rig.clock += (i % 2) ? 0.0 : 0.08;
        rig.video->deliver(picture.frame);
    }
    EXPECT_NEAR(*rig.guest->nominalFPS(), 25.0, 2.0);
}

// The rate a guest records at when it sets the session's: the standard rate nearest the
// typical gap per picture of the last seconds. Pictures handed over in bursts, a feed
// that stalls and catches up, one that stalls and loses pictures, and jitter (also one
// that alternates) do not move it; before two seconds of pictures it is 25.
TEST(CallGuestTest, TheRecordingRateIsSteadyWhateverTheDelivery)
{
    const struct {
        const char* name;
        int pictures;
        // Takes the index of the picture and must not run backwards. In the lossy case i + i / 3
        // gives slots 0, 1, 2, 4, 5, 6, 8, so every fourth is missing, and 25 more slots from
        // picture 40 on make the lost second. In the last case picture 44 comes at 1.47 s, short
        // of the two seconds needed.
        std::function<double(int)> arrival; // seconds after the first picture
        double fps;
    } cases[] = {
        {"steady 25", 100, [](int i) { return i * 0.04; }, 25},
        {"steady 29.97", 100, [](int i) { return i * 1001.0 / 30000; }, 30000.0 / 1001},
        {"steady 24", 80, [](int i) { return i / 24.0; }, 24},
        {"25 with jitter", 100, [](int i) { return i * 0.04 + ((i * 7) % 5 - 2) * 0.004; }, 25},
        {"25 with alternating jitter", 100, [](int i) { return i * 0.04 + (i % 2 ? 0.005 : -0.005); }, 25},
        {"50 with jitter", 200, [](int i) { return i * 0.02 + ((i * 3) % 5 - 2) * 0.002; }, 50},
        {"bursts of three", 100, [](int i) { return (i / 3) * 0.12 + (i % 3) * 0.002; }, 25},
        {"bursts decoded 15 ms apart", 100, [](int i) { return (i / 3) * 0.12 + (i % 3) * 0.015; }, 25},
        {"stalls of 600 ms each second, then catches up", 100,
         [](int i) {
             // Pictures due between 0.2 and 0.8 s of each second are held until 0.8 s: number 10,
             // due at 0.40 s, arrives at 0.80 s together with its neighbours, and later ones are
             // on time again.
             const double due = i * 0.04;
             const double second = std::floor(due);
             return due - second >= 0.2 && due - second < 0.8 ? second + 0.8 : due;
         },
         25},
        {"loses every fourth picture and a whole second", 100,
         [](int i) { return (i + i / 3 + (i >= 40 ? 25 : 0)) * 0.04; }, 25},
        {"not yet two seconds", 45, [](int i) { return i / 30.0; }, CallGuest::kUnmeasuredFPS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new guest for each case, so that no arrival times carry over from the one before.
        GuestRig rig;
        ASSERT_FALSE(rig.guest->start());
        EXPECT_EQ(rig.guest->recordingFPS(), CallGuest::kUnmeasuredFPS);
        rig.guest->attach(rig.video);
        GuestPicture picture(MediaRoomVideoFrame::Format::bgra, 64, 36);
        const double first = rig.clock;
        for (int i = 0; i < c.pictures; ++i) {
            // Set from the first time rather than added up, so rounding does not build up. The
            // jitter cases start slightly before it: picture 0 of "25 with jitter" comes 8 ms
            // early.
            rig.clock = first + c.arrival(i);
            rig.video->deliver(picture.frame);
        }
        ASSERT_TRUE(rig.guest->recordingFPS());
        // Compared as equal doubles, because the result must be the standard rate itself, such as
        // 30000/1001, and not a measurement close to it.
        EXPECT_DOUBLE_EQ(*rig.guest->recordingFPS(), c.fps);
        // A guest that went away starts over.
        rig.guest->detachAll();
        EXPECT_EQ(rig.guest->recordingFPS(), CallGuest::kUnmeasuredFPS);
    }
}

TEST(CallGuestTest, TheLeadFollowsTheJittersWithinHalfASecond)
{
    struct Case {
        // The lead is the trim plus the mean video delay minus the mean audio delay: 0.2 + 0.30 -
        // 0.05 = 0.45. Differences of 1.1 and -0.9 are held at 0.5 and -0.5.
        double trim, video, audio, lead;
    };
    for (const Case c : {Case{0.2, 0.30, 0.05, 0.45}, Case{0, 1.2, 0.1, 0.5}, Case{0, 0, 0.9, -0.5},
                         Case{-0.1, 0.1, 0.1, -0.1}}) {
        SCOPED_TRACE(c.lead);
        GuestRig rig;
        rig.guest->attach(rig.video);
        rig.guest->attach(rig.audio);
        rig.guest->setManualTrimSeconds(c.trim);
        // 4 pictures and 1000 samples left the jitter buffers.
        rig.video->reportStatistics(TrackStatistics{{InboundRtpStatistics{c.video * 4, 4}}});
        // Statistics carry a total delay and a count, and the guest divides them: 0.05 s over 1000
        // samples is reported as 50 s and 1000.
        rig.audio->reportStatistics(TrackStatistics{{InboundRtpStatistics{c.audio * 1000, 1000}}});
        // Without a count nothing changes.
        rig.video->reportStatistics(TrackStatistics{{InboundRtpStatistics{5.0, 0}}});
        rig.video->reportStatistics(TrackStatistics{});
        EXPECT_NEAR(rig.guest->recordingVideoLead(), c.lead, 1e-9);
        GuestPicture picture(MediaRoomVideoFrame::Format::bgra, 64, 36);
        rig.video->deliver(picture.frame);
        ASSERT_EQ(rig.delegate->frames.size(), 1u);
        // The lead is taken off the arrival time: at clock 100 a lead of 0.45 stamps the picture
        // 99.55, while a lead of -0.5 stamps it 100.5.
        EXPECT_NEAR(rig.delegate->frames[0].hostSeconds, rig.clock - c.lead, 1e-9);
    }
}

TEST(CallGuestTest, SixteenBitInterleavedStereoBecomesPlanarFloat)
{
    std::vector<std::int16_t> interleaved(960);
    for (int i = 0; i < 480; ++i) {
        interleaved[std::size_t(2 * i)] = std::int16_t(i);       // left
        interleaved[std::size_t(2 * i + 1)] = std::int16_t(-32768); // right
    }
    // Interleaved sound has a single pointer for both channels.
    const void* channels[] = {interleaved.data()};
    MediaRoomAudioBuffer buffer{MediaRoomAudioBuffer::SampleFormat::int16, true, 2, 480, 48'000, channels};
    std::vector<GuestAudioRenderer::Planar> seen;
    std::vector<float> copy;
    GuestAudioRenderer renderer([&](const GuestAudioRenderer::Planar& audio) {
        seen.push_back(audio);
        // The samples are copied inside the callback, so the test need not rely on base staying
        // valid afterwards. One run covers both channels because the stride leaves no padding
        // between them.
        copy.assign(audio.base, audio.base + audio.channelCount * audio.frames);
    });
    renderer.renderAudio(buffer);
    ASSERT_EQ(seen.size(), 1u);
    // 480 floats of 4 bytes each.
    EXPECT_EQ(seen[0].channelStrideBytes, 1920);
    EXPECT_EQ(copy.size(), 960u);
    // Index 1 is the second left sample. Had the data stayed interleaved, the right channel's -1
    // would be here.
    EXPECT_FLOAT_EQ(copy[1], 1.0f / 32768.0f);
    EXPECT_FLOAT_EQ(copy[479], 479.0f / 32768.0f);
    // The right channel starts after the 480 left samples, and -32768 / 32768 is exactly -1.
    EXPECT_FLOAT_EQ(copy[480], -1.0f);

    // Other formats and empty buffers are dropped.
    for (const auto& dropped : {MediaRoomAudioBuffer{MediaRoomAudioBuffer::SampleFormat::other, true, 2, 480, 48'000, channels},
                                MediaRoomAudioBuffer{MediaRoomAudioBuffer::SampleFormat::int16, true, 0, 480, 48'000, channels},
                                MediaRoomAudioBuffer{MediaRoomAudioBuffer::SampleFormat::int16, true, 2, 0, 48'000, channels},
                                MediaRoomAudioBuffer{MediaRoomAudioBuffer::SampleFormat::float32, false, 2, 480, 48'000, nullptr}})
        renderer.renderAudio(dropped);
    EXPECT_EQ(seen.size(), 1u);
}

TEST(CallGuestTest, TheRingIsRegisteredAgainWhenTheChannelCountChanges)
{
    // Declared before the rig so that it outlives the guest that holds a pointer to it.
    AudioCaptureEngine engine;
    GuestRig rig;
    rig.guest->setAudioEngine(&engine);
    rig.guest->attach(rig.audio);
    // Transient tracks are the strips that come and go with a guest, so the engine's other tracks
    // do not disturb the count.
    const auto strips = [&] {
        return std::count_if(engine.tracks().begin(), engine.tracks().end(),
                             [](const auto& t) { return t->isTransient; });
    };
    EXPECT_EQ(strips(), 1); // before any sound
    std::vector<float> left(480, 0.25f), right(480, -0.25f);
    const void* mono[] = {left.data()};
    const void* stereo[] = {left.data(), right.data()};
    rig.audio->deliver({MediaRoomAudioBuffer::SampleFormat::float32, false, 1, 480, 48'000, mono});
    EXPECT_EQ(rig.guest->audioRingChannels(), 1);
    // Registering again with the same id and channel count hands back the current ring, which
    // makes it a way to look at it. The id must match the guest's own, "call:" before its id, or
    // the test would only compare a ring of its own.
    const auto monoRing = engine.registerNetworkAudio("call:guest:a", "Guest", 1);
    rig.audio->deliver({MediaRoomAudioBuffer::SampleFormat::float32, false, 1, 480, 48'000, mono});
    EXPECT_EQ(engine.registerNetworkAudio("call:guest:a", "Guest", 1), monoRing); // not replaced
    // A second channel does not fit a ring made for one, so the guest has to register again.
    rig.audio->deliver({MediaRoomAudioBuffer::SampleFormat::float32, false, 2, 480, 48'000, stereo});
    EXPECT_EQ(rig.guest->audioRingChannels(), 2);

    rig.guest->detachAll();
    // Zero channels means that the guest holds no ring any more.
    EXPECT_EQ(rig.guest->audioRingChannels(), 0);
    EXPECT_EQ(strips(), 0);
    EXPECT_EQ(rig.audio->rendererCount(), 0u);
    EXPECT_EQ(rig.delegate->states.back(), VideoSignalState::noSignal());
}

TEST(CallGuestTest, AGuestLeavingBeforeAnySoundTakesItsStripAlong)
{
    AudioCaptureEngine engine;
    GuestRig rig;
    rig.guest->setAudioEngine(&engine);
    rig.guest->attach(rig.audio);
    rig.guest->attach(rig.video);
    rig.guest->detachAll();
    // The strip is made on attaching, before any ring is filled, so its removal must not depend on
    // sound having arrived.
    EXPECT_TRUE(std::none_of(engine.tracks().begin(), engine.tracks().end(), [](const auto& t) { return t->isTransient; }));
    // Nothing reaches the delegate once detached, even from a renderer still held.
    GuestPicture picture(MediaRoomVideoFrame::Format::bgra, 64, 36);
    rig.video->deliver(picture.frame);
    EXPECT_TRUE(rig.delegate->frames.empty());
}

} // namespace
} // namespace kb
