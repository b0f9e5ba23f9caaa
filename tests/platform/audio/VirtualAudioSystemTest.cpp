/*
 * Drives the simulated audio system from its device description text through opened streams to the
 * buffers they deliver or play. With the manual clock, time moves only through advance, which
 * makes buffer counts and time stamps exact; the last test uses the real-time clock and therefore
 * atomics and waiting. Streams follow one order throughout: open, start, let time pass, stop.
 * Where start or a format change returns something, it is an error, so a false result means
 * success.
 */
#include "platform/audio/AudioSystemErrors.h"
#include "platform/audio/virtual/VirtualAudioSystem.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace kb {
namespace {

using namespace std::chrono_literals;
using Clocking = VirtualAudioSystem::Clocking;

TEST(VirtualDeviceSetupTest, ParsesTheDeviceListAndNamesWhatItCannotRead)
{
    // Each entry is a name, a colon and a channel count, followed by optional parts: @ for the
    // rate, ! to fix it, a signed ppm skew, ~ for the signal, ^ for the widest input and /out or
    // /io for the direction. Without a direction the device has inputs only, and spaces around an
    // entry are dropped.
    const auto parsed = parseVirtualDevices(QStringLiteral(" Studio Mic:2 , Interface:8@96000+100ppm~noise^16,Speakers:2/out,Desk: Left:4/io-25.5ppm~impulses,Fixed:1@32000!,Pitched:1~tone330"));
    ASSERT_TRUE(parsed.hasValue()) << qPrintable(parsed.error().message);
    const auto& d = parsed.value();
    ASSERT_EQ(d.size(), 6u);
    // A tone given without a pitch gets 220 Hz.
    EXPECT_EQ(d[0].toneHz, 220);
    EXPECT_EQ(d[5].signal, VirtualSignal::tone);
    EXPECT_EQ(d[5].toneHz, 330);
    EXPECT_FALSE(d[1].fixedRate);
    EXPECT_TRUE(d[4].fixedRate);
    EXPECT_EQ(d[4].sampleRate, 32000);
    EXPECT_EQ(d[0].name, QStringLiteral("Studio Mic"));
    EXPECT_EQ(d[0].inputChannels, 2);
    EXPECT_EQ(d[0].outputChannels, 0);
    EXPECT_EQ(d[0].signal, VirtualSignal::tone);
    EXPECT_EQ(d[1].sampleRate, 96000);
    EXPECT_EQ(d[1].skewPpm, 100);
    EXPECT_EQ(d[1].signal, VirtualSignal::noise);
    // The count after ^ is kept apart from the 8 channels the device has now; a widest count below
    // the plain one, as in "Mic:4^2" further down, is refused.
    EXPECT_EQ(d[1].widestInputChannels, 16);
    EXPECT_EQ(d[2].inputChannels, 0);
    EXPECT_EQ(d[2].outputChannels, 2);
    EXPECT_EQ(d[3].name, QStringLiteral("Desk: Left")); // the last colon separates the channels
    EXPECT_EQ(d[3].inputChannels, 4);
    EXPECT_EQ(d[3].outputChannels, 4);
    EXPECT_EQ(d[3].skewPpm, -25.5);

    // Each text is parsed on its own, so one bad entry is enough to make the whole result an
    // error. A pitch belongs to the tone alone, which is why "noise5" fails while "tone330" above
    // is read.
    for (const char* bad : {"NoChannels", ":2", "Mic:0", "Mic:65", "Mic:2@100", "Mic:2~pink", "Mic:2%", "Mic:4^2", "Mic:2+20000ppm", "Mic:2~noise5",
                            "Mic:2~tone0", "Mic:2~tone20001", ""}) {
        const auto result = parseVirtualDevices(QString::fromLatin1(bad));
        ASSERT_FALSE(result.hasValue()) << bad;
        EXPECT_TRUE(result.error().message.startsWith(QStringLiteral("KESTRELBLOOM_VIRTUAL_AUDIO: cannot read"))) << bad;
    }
}

TEST(VirtualDeviceSetupTest, EnvironmentOrDefaults)
{
    // The environment belongs to the whole process, so the variable is removed again below before
    // the defaults are read.
    qputenv("KESTRELBLOOM_VIRTUAL_AUDIO", "Guest Mic:1");
    EXPECT_EQ(VirtualAudioSystem::devicesFromEnvironment().front().name, QStringLiteral("Guest Mic"));
    qputenv("KESTRELBLOOM_VIRTUAL_AUDIO", "Mic:zero");
    EXPECT_EQ(VirtualAudioSystem::devicesFromEnvironment(), defaultVirtualDevices()); // logged, then defaults
    qunsetenv("KESTRELBLOOM_VIRTUAL_AUDIO");
    const auto defaults = VirtualAudioSystem::devicesFromEnvironment();
    ASSERT_EQ(defaults.size(), 2u);
    EXPECT_EQ(defaults[0].inputChannels, 2);
    EXPECT_EQ(defaults[1].outputChannels, 2);
}

TEST(VirtualAudioSystemTest, DevicesPerScopeWithStableUIDs)
{
    VirtualAudioSystem system(parseVirtualDevices(QStringLiteral("Mic:2,Mic:1,Out:6/out")).value(), Clocking::manual);
    const auto inputs = system.devices(AudioScope::input);
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].uid, QStringLiteral("virtual:Mic"));
    // Devices that share a name are told apart by a number in list order, which keeps the UIDs
    // unique.
    EXPECT_EQ(inputs[1].uid, QStringLiteral("virtual:Mic#2"));
    EXPECT_EQ(inputs[1].channelCount, 1);
    EXPECT_EQ(inputs[0].nominalSampleRate, 48000);
    EXPECT_EQ(inputs[0].streamCount, 1);
    EXPECT_FALSE(inputs[0].formats.empty());
    const auto outputs = system.devices(AudioScope::output);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].channelCount, 6);
    EXPECT_EQ(system.defaultDevice(AudioScope::output), outputs[0].id);
    EXPECT_TRUE(system.capabilities().isSimulated);
    EXPECT_TRUE(system.capabilities().canSetPhysicalFormat);

    // The capability checked above says that formats can be set, not that each one is accepted;
    // here the returned error holds a value because this format is not offered.
    const auto refused = system.setPhysicalFormat(inputs[0].id, AudioScope::input, {32, 48000, 24, false});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, AudioSystemErrors::formatNotSupported);
}

TEST(VirtualAudioSystemTest, RequestsThatCannotBeMetFailWithAReason)
{
    VirtualAudioSystem system(parseVirtualDevices(QStringLiteral("Mic:2,Out:2/out")).value(), Clocking::manual);
    const auto mic = *system.idForUID(QStringLiteral("virtual:Mic"));
    const auto out = *system.idForUID(QStringLiteral("virtual:Out"));
    const auto callback = [](const AudioInputBuffer&) {};
    struct Case {
        const char* what;
        AudioInputRequest request;
        int code;
    };
    // The request fields run device, rate, channels, frames per buffer, then the callbacks. Rate
    // and channel count stay zero unless they are what the row tests, so each row has a single
    // reason to be refused and its error code can be pinned to it.
    const Case cases[] = {
        {"unknown device", {999, 0, 0, 1024, callback, {}}, AudioSystemErrors::deviceNotFound},
        {"too many channels", {mic, 0, 3, 1024, callback, {}}, AudioSystemErrors::formatNotSupported},
        {"rate out of range", {mic, 1000, 0, 1024, callback, {}}, AudioSystemErrors::formatNotSupported},
        {"rate not offered", {mic, 22050, 0, 1024, callback, {}}, AudioSystemErrors::formatNotSupported},
        {"no callback", {mic, 0, 0, 1024, {}, {}}, AudioSystemErrors::invalidRequest},
        {"tiny buffers", {mic, 0, 0, 4, callback, {}}, AudioSystemErrors::invalidRequest},
        {"output-only device", {out, 0, 0, 1024, callback, {}}, AudioSystemErrors::invalidRequest},
    };
    for (const auto& c : cases) {
        const auto result = system.openInput(c.request);
        ASSERT_FALSE(result.hasValue()) << c.what;
        EXPECT_EQ(result.error().code, c.code) << c.what;
        EXPECT_FALSE(result.error().message.isEmpty());
    }
    AudioOutputRequest badMap;
    badMap.deviceId = out;
    // Entry 2 asks for a third source channel. AudioBufferOps::interleave would play such an entry
    // as silence, but a stream with this map is refused when it is opened.
    badMap.channelMap = {0, 2};
    badMap.onRender = [](float* const*, int, int) {};
    EXPECT_FALSE(system.openOutput(badMap).hasValue());
}

// Manual stepping delivers exactly the buffers that fall due, stamped on the device's
// own (skewed) clock.
TEST(VirtualAudioSystemTest, ManualClockDeliversDueBuffersWithSkewedStamps)
{
    for (double ppm : {0.0, 100.0, -250.0}) {
        VirtualAudioSystem system({}, Clocking::manual);
        VirtualDeviceSetup spec;
        spec.name = QStringLiteral("Mic");
        spec.inputChannels = 2;
        spec.skewPpm = ppm;
        const auto id = system.addDevice(spec);
        std::vector<double> stamps;
        AudioInputRequest request;
        request.deviceId = id;
        // Runs during advance, on the test's own thread, so stamps needs no lock.
        request.onBuffer = [&](const AudioInputBuffer& b) {
            EXPECT_EQ(b.frames, 1024);
            EXPECT_EQ(b.channelCount, 2);
            // The stamp is the time of the first frame, so the buffer's end must not lie after
            // now. The factor leaves 0.1 % of slack, because a device running 100 ppm fast fills
            // 1024 frames slightly sooner than the nominal 21.33 ms.
            EXPECT_LE(b.hostSeconds + 1024 / 48000.0 * (1 - 1e-3), system.now()); // never stamped in the future
            stamps.push_back(b.hostSeconds);
        };
        auto stream = system.openInput(request);
        ASSERT_TRUE(stream.hasValue());
        const double start = system.now();
        ASSERT_FALSE(stream.value()->start());
        system.advance(1.0);
        EXPECT_EQ(stamps.size(), 46u); // 46.875 buffers of 1024 frames fit in one second
        EXPECT_DOUBLE_EQ(system.now(), start + 1.0);
        // A long run lets the skew add up: 100 ppm over 100 s is 10 ms, far beyond the tolerance
        // below.
        system.advance(99.0);
        // A fast clock shortens the period: at +100 ppm the device runs at 48004.8 Hz and a buffer
        // takes 21.3312 ms instead of 21.3333 ms.
        const double period = 1024 / (48000 * (1 + ppm * 1e-6));
        EXPECT_NEAR(stamps.back() - stamps.front(), period * double(stamps.size() - 1), 1e-9) << ppm;
        EXPECT_DOUBLE_EQ(stamps.front(), start);
        stream.value()->stop();
        const auto count = stamps.size();
        system.advance(1.0);
        EXPECT_EQ(stamps.size(), count);
    }
}

TEST(VirtualAudioSystemTest, ToneIsOnePitchPerChannel)
{
    for (const auto& [spec, firstHz] : {std::pair{"Mic:2~tone", 220}, std::pair{"Mic:2~tone330", 330}}) {
        SCOPED_TRACE(spec);
        VirtualAudioSystem system(parseVirtualDevices(QString::fromLatin1(spec)).value(), Clocking::manual);
        std::array<int, 2> crossings{};
        std::array<float, 2> last{};
        float peak = 0;
        AudioInputRequest request;
        request.deviceId = *system.idForUID(QStringLiteral("virtual:Mic"));
        // 480 frames go into a second at 48000 Hz exactly a hundred times, so no partial buffer is
        // left out of the count.
        request.framesPerBuffer = 480;
        request.onBuffer = [&](const AudioInputBuffer& b) {
            for (int c = 0; c < 2; ++c)
                for (int f = 0; f < b.frames; ++f) {
                    const float v = b.channels[c][f];
                    // Counts changes of sign. The last sample is kept across callbacks, so a
                    // change that falls between two buffers is counted too.
                    crossings[static_cast<std::size_t>(c)] += (last[static_cast<std::size_t>(c)] < 0) != (v < 0);
                    last[static_cast<std::size_t>(c)] = v;
                    peak = std::max(peak, std::fabs(v));
                }
        };
        auto stream = system.openInput(request);
        ASSERT_FALSE(stream.value()->start());
        system.advance(1.0);
        // A sine changes sign twice a period: 220 Hz gives about 440 changes in the second, and
        // the second channel about 880. The tolerance covers the two ends of the run.
        EXPECT_NEAR(crossings[0], 2 * firstHz, 2);     // the first channel's pitch
        EXPECT_NEAR(crossings[1], 2 * 2 * firstHz, 2); // twice that on the second
        EXPECT_NEAR(peak, 0.25f, 0.001f);
    }
}

TEST(VirtualAudioSystemTest, OutputPlaysThroughTheChannelMap)
{
    VirtualAudioSystem system(parseVirtualDevices(QStringLiteral("Desk:4/out")).value(), Clocking::manual);
    AudioOutputRequest request;
    request.deviceId = *system.idForUID(QStringLiteral("virtual:Desk"));
    request.channelCount = 2;
    request.framesPerBuffer = 256;
    request.channelMap = {-1, -1, 1, 0}; // right on device channel 3, left on 4
    request.onRender = [](float* const* channels, int count, int frames) {
        // A fatal assertion returns from the function it stands in, so it needs this callback to
        // return void and leaves only the callback, not the test.
        ASSERT_EQ(count, 2);
        std::fill_n(channels[0], frames, 0.5f);
        std::fill_n(channels[1], frames, 0.25f);
    };
    auto stream = system.openOutput(request);
    ASSERT_TRUE(stream.hasValue()) << qPrintable(stream.error().message);
    ASSERT_FALSE(stream.value()->start());
    system.advance(0.1);
    // 0.1 s is 4800 frames, or 18.75 buffers of 256; only the 18 complete ones are rendered.
    EXPECT_EQ(system.renderedFrames(QStringLiteral("virtual:Desk")), 18u * 256u);
    const auto frame = system.lastRendered(QStringLiteral("virtual:Desk"));
    ASSERT_EQ(frame.size(), 4u * 256u);
    // The last buffer is interleaved over all four device channels, so its first four values are
    // one frame: two silent channels, then right and left as the map swaps them.
    EXPECT_EQ((std::vector<float>(frame.begin(), frame.begin() + 4)), (std::vector<float>{0, 0, 0.25f, 0.5f}));
}

// Each output stream keeps the last seconds it played per device channel; the record of
// the stream started last on a device is the one the device shows.
TEST(VirtualAudioSystemTest, OutputKeepsABoundedRecordOfWhatItPlayed)
{
    VirtualAudioSystem system(parseVirtualDevices(QStringLiteral("Desk:3/out")).value(), Clocking::manual);
    const QString desk = QStringLiteral("virtual:Desk");
    EXPECT_TRUE(system.played(desk).channels.empty());
    float next = 0;
    AudioOutputRequest request;
    request.deviceId = *system.idForUID(desk);
    request.channelCount = 1;
    request.framesPerBuffer = 480;
    request.channelMap = {-1, 0, -1};
    request.onRender = [&](float* const* channels, int, int frames) {
        // The counter runs on through all buffers and stays far below 16777216, up to which a
        // float holds each whole number exactly, so a value identifies its frame.
        for (int f = 0; f < frames; ++f)
            channels[0][f] = next++ / 1e6f; // a ramp: every frame tells where it came from
    };
    auto stream = system.openOutput(request);
    ASSERT_FALSE(stream.value()->start());
    // The extra millisecond keeps rounding from holding back the 300th buffer, due at 3 s, and is
    // too short for the next one at 3.01 s.
    system.advance(3.001); // 300 buffers, longer than the record reaches back

    const auto played = system.played(desk);
    EXPECT_EQ(played.sampleRate, 48000);
    EXPECT_EQ(played.totalFrames, 300u * 480u);
    ASSERT_EQ(played.channels.size(), 3u);
    const auto kept = static_cast<std::size_t>(VirtualAudioSystem::kPlayedSeconds * 48000);
    ASSERT_EQ(played.channels[1].size(), kept);
    // Frames are numbered from 0 to 143999, so the oldest one kept is 144000 less the length of
    // the record. totalFrames still counts the frames that have dropped out.
    EXPECT_FLOAT_EQ(played.channels[1].front(), float(300 * 480 - kept) / 1e6f); // oldest kept frame
    EXPECT_FLOAT_EQ(played.channels[1].back(), float(300 * 480 - 1) / 1e6f);
    const auto silent = [](const std::vector<float>& v) { return std::all_of(v.begin(), v.end(), [](float x) { return x == 0; }); };
    EXPECT_TRUE(silent(played.channels[0]));
    EXPECT_TRUE(silent(played.channels[2]));
    // A shorter span is cut from the newest end: 0.01 s gives the last 480 frames, ending on the
    // same frame as the full record.
    const auto recent = system.played(desk, 0.01);
    ASSERT_EQ(recent.channels[1].size(), 480u);
    EXPECT_EQ(recent.channels[1].back(), played.channels[1].back());

    // A new start begins a new record.
    stream.value()->stop();
    ASSERT_FALSE(stream.value()->start());
    // Two buffers of 10 ms fall due in 21 ms, so the count is 960 and no longer includes the
    // 144000 frames from before the restart.
    system.advance(0.021);
    EXPECT_EQ(system.played(desk).totalFrames, 960u);
    EXPECT_EQ(system.played(desk).channels[1].size(), 960u);
}

TEST(VirtualAudioSystemTest, RemovedDeviceFailsItsStreamsOnceAndTellsListeners)
{
    VirtualAudioSystem system(parseVirtualDevices(QStringLiteral("Mic:2")).value(), Clocking::manual);
    int changes = 0;
    const int token = system.addDeviceChangeListener([&] { ++changes; });
    std::vector<Error> errors;
    int buffers = 0;
    AudioInputRequest request;
    request.deviceId = *system.idForUID(QStringLiteral("virtual:Mic"));
    request.onBuffer = [&](const AudioInputBuffer&) { ++buffers; };
    request.onError = [&](const Error& e) { errors.push_back(e); };
    auto stream = system.openInput(request);
    ASSERT_FALSE(stream.value()->start());
    system.advance(0.1);
    EXPECT_TRUE(system.removeDevice(QStringLiteral("virtual:Mic")));
    // A second removal finds nothing and returns false, and it must not tell the listeners again:
    // changes stays at 1.
    EXPECT_FALSE(system.removeDevice(QStringLiteral("virtual:Mic")));
    EXPECT_EQ(changes, 1);
    const int before = buffers;
    system.advance(1.0);
    // Checked after another second has passed, so an error repeated for each missed buffer would
    // show up here.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].domain, QStringLiteral("AudioSystem"));
    EXPECT_EQ(errors[0].message, QStringLiteral("The audio device \u201cMic\u201d was disconnected."));
    EXPECT_EQ(buffers, before);
    EXPECT_FALSE(stream.value()->isRunning());
    EXPECT_TRUE(system.devices(AudioScope::input).empty());
    EXPECT_TRUE(stream.value()->start().has_value()); // a vanished device cannot start again
    system.removeDeviceChangeListener(token);
    // Adding a device would normally be a change to report; with the listener removed, the count
    // must stay where it was.
    system.addDevice(VirtualDeviceSetup{QStringLiteral("Mic"), 2});
    EXPECT_EQ(changes, 1);
}

TEST(VirtualAudioSystemTest, RealTimeClockDeliversOnItsOwnThreadAndStopsCleanly)
{
    VirtualAudioSystem system(defaultVirtualDevices(), Clocking::realTime);
    // Callbacks come from another thread here, hence the atomics. They are declared ahead of the
    // stream so that they are destroyed after it, as its callback refers to them.
    std::atomic<int> buffers{0};
    std::atomic<bool> afterStop{false};
    std::atomic<bool> lateCallback{false};
    AudioInputRequest request;
    request.deviceId = *system.defaultDevice(AudioScope::input);
    request.framesPerBuffer = 256;
    request.onBuffer = [&](const AudioInputBuffer&) {
        if (afterStop.load())
            lateCallback.store(true);
        ++buffers;
    };
    auto stream = system.openInput(request);
    ASSERT_FALSE(stream.value()->start());
    EXPECT_TRUE(test::waitUntil([&] { return buffers.load() >= 5; }, 10s));
    stream.value()->stop();
    // Set only once stop has returned. A callback that sees it must therefore have run too late,
    // while one still finishing during stop is allowed.
    afterStop.store(true);
    // At 48000 Hz a buffer of 256 frames is due about every 5.3 ms, so this leaves time for some
    // nine late callbacks to show themselves.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(lateCallback.load());

    // A stream may stop itself from its own callback.
    std::atomic<int> selfStopped{0};
    AudioStream* self = nullptr;
    request.onBuffer = [&](const AudioInputBuffer&) {
        ++selfStopped;
        // A stop that waited for the running callback to finish would wait for itself here and
        // hang, so stopping from within has to return without that wait.
        self->stop();
    };
    auto second = system.openInput(request);
    // Must be set before start, since the first callback can come at once and follows this
    // pointer.
    self = second.value().get();
    ASSERT_FALSE(second.value()->start());
    // Waits for the stream to report that it is no longer running as well, because the counter
    // goes up before stop is called.
    EXPECT_TRUE(test::waitUntil([&] { return selfStopped.load() == 1 && !self->isRunning(); }, 10s));
}

} // namespace
} // namespace kb
