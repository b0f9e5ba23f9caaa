// The engine's three output sends as the input tap feeds them, per 1024-frame buffer at
// 48 kHz: 16 tracks (12 mono and 2 stereo on 32 hardware channels, a guest and the
// soundboard on their rings) mixed into the monitor, call and soundboard rings. The tap
// runs without a recording sink, call-return sink or peak timelines; buffers alternate between
// the three sends on and all off, so both figures come from one run in one state and
// their difference is what the sends cost. Target: no allocation per buffer once
// running; the time is reported.
//
// Between buffers (untimed) the virtual clock moves on one buffer, so each send's render
// callback drains its ring as a device would and the rings stay in their steady state;
// the allocations of that step (the three render callbacks and the virtual devices) are
// counted too.
#include "capture/audio/AudioInputTap.h"
#include "capture/audio/NetworkAudioRing.h"
#include "platform/audio/virtual/VirtualAudioSystem.h"
#include "support/AllocationCounter.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kFrames = 1024;
constexpr double kRate = 48000;
constexpr int kHardwareChannels = 32;
constexpr int kWarmUpBuffers = 200;
using Send = kb::AudioInputTap::Send;

// The soundboard's renderer as the tap sees it: a steady level.
class SteadyRing final : public kb::AudioRingSource {
public:
    QString uid() const override { return QStringLiteral("sb:soundboard"); }
    QString displayName() const override { return QStringLiteral("Soundboard"); }
    std::int64_t channelCount() const override { return 2; }
    void read(std::int64_t frames, std::span<float* const> channels) override
    {
        for (float* channel : channels)
            std::fill_n(channel, frames, 0.1f);
    }
};

struct Rig {
    Rig()
        : system(std::make_shared<kb::VirtualAudioSystem>(
              kb::parseVirtualDevices(QStringLiteral("Out:2/out,Quad:4/out,Wall:8/out")).value(),
              kb::VirtualAudioSystem::Clocking::manual))
        , installed(system)
        , tap(std::make_shared<kb::MonitorOutput>(QStringLiteral("Medlyt")),
              std::make_shared<kb::MonitorOutput>(QStringLiteral("Call-output")),
              std::make_shared<kb::MonitorOutput>(QStringLiteral("Soundboard-output")))
        , hardware(static_cast<std::size_t>(kHardwareChannels * kFrames))
        , guestBlock(kFrames, 0.3f)
    {
        for (std::size_t i = 0; i < hardware.size(); ++i)
            hardware[i] = 0.4f * static_cast<float>(std::sin(double(i) * 0.01));
        for (int c = 0; c < kHardwareChannels; ++c)
            pointers.push_back(hardware.data() + static_cast<std::size_t>(c * kFrames));

        guest = std::make_shared<kb::NetworkAudioRing>(QStringLiteral("call:guest"), QStringLiteral("Guest"), 1);
        std::vector<kb::AudioRingSlot> rings{{guest, guest->uid(), 1},
                                             {std::make_shared<SteadyRing>(), QStringLiteral("sb:soundboard"), 2}};
        kb::AudioMixSnapshot controls;
        const auto addTrack = [&](std::int64_t first, std::int64_t channels) {
            controls.entries.push_back({first, channels, 0.7f, false});
        };
        for (int t = 0; t < 12; ++t)
            addTrack(t, 1);
        addTrack(12, 2);
        addTrack(14, 2);
        addTrack(kHardwareChannels, 1);     // the guest
        addTrack(kHardwareChannels + 1, 2); // the soundboard
        controls.guestRanges = {{kHardwareChannels, kHardwareChannels + 1}};
        controls.soundboardRange = kb::AudioChannelRange{kHardwareChannels + 1, kHardwareChannels + 3};
        tap.layout().publish(std::make_shared<kb::WidenedLayout>(kHardwareChannels, kFrames, std::move(rings)));
        tap.controls().publish(std::make_shared<const kb::AudioMixSnapshot>(std::move(controls)));

        // Where the sends play: the monitor on a pair, the call send on 3-4 of four, the
        // soundboard send mono on channel 4 of eight (the last two through channel maps).
        const struct {
            Send send;
            const char* device;
            std::int64_t offset;
            bool mono;
        } routes[] = {{Send::monitor, "Out", 0, false}, {Send::call, "Quad", 2, false}, {Send::soundboard, "Wall", 3, true}};
        for (const auto& r : routes) {
            const auto id = *system->idForUID(kb::VirtualAudioSystem::uidForName(QString::fromLatin1(r.device)));
            if (tap.output(r.send).start(id, kRate, r.offset, r.mono))
                ok = false;
        }
    }

    void setSends(bool on)
    {
        for (const Send send : {Send::monitor, Send::call, Send::soundboard})
            tap.setSendActive(send, on);
    }

    // Untimed: the guest's next block arrives and the sends' devices play one buffer.
    void betweenBuffers()
    {
        guest->write(guestBlock.data(), kFrames * sizeof(float), kFrames, kRate, kRate);
        const auto before = kb::bench::allocationCount();
        system->advance(kFrames / kRate);
        renderAllocations += kb::bench::allocationCount() - before;
        while (tap.meters().beginRead())
            tap.meters().endRead();
    }

    void process()
    {
        kb::AudioInputBuffer b;
        b.channels = pointers.data();
        b.channelCount = kHardwareChannels;
        b.frames = kFrames;
        b.sampleRate = kRate;
        tap.process(b);
    }

    std::shared_ptr<kb::VirtualAudioSystem> system;
    kb::AudioSystem::ScopedOverride installed;
    kb::AudioInputTap tap;
    std::vector<float> hardware;
    std::vector<const float*> pointers;
    std::vector<float> guestBlock;
    std::shared_ptr<kb::NetworkAudioRing> guest;
    std::uint64_t renderAllocations = 0;
    bool ok = true;
};

// The last run's figures, for the summary line.
struct Summary {
    double withSends = 0; // us per buffer
    double without = 0;
    double allocations = 0; // per buffer
    double renderAllocations = 0;
} summary;

void BM_TapSends(benchmark::State& state)
{
    Rig rig;
    if (!rig.ok) {
        state.SkipWithError("the sends did not start");
        return;
    }
    for (int i = 0; i < kWarmUpBuffers; ++i) {
        rig.setSends(i % 2 == 0);
        rig.betweenBuffers();
        rig.process();
    }
    double seconds[2] = {0, 0};
    std::uint64_t buffers[2] = {0, 0};
    std::uint64_t allocations = 0;
    rig.renderAllocations = 0;
    for (auto _ : state) {
        const int on = static_cast<int>((buffers[0] + buffers[1]) % 2);
        rig.setSends(on != 0);
        rig.betweenBuffers();
        const auto before = kb::bench::allocationCount();
        const auto start = std::chrono::steady_clock::now();
        rig.process();
        const auto end = std::chrono::steady_clock::now();
        allocations += kb::bench::allocationCount() - before;
        const double elapsed = std::chrono::duration<double>(end - start).count();
        seconds[on] += elapsed;
        ++buffers[on];
        state.SetIterationTime(elapsed);
    }
    const auto micros = [&](int on) { return buffers[on] ? 1e6 * seconds[on] / double(buffers[on]) : 0.0; };
    const auto perBuffer = [&](std::uint64_t count) { return double(count) / double(state.iterations()); };
    summary = {micros(1), micros(0), perBuffer(allocations), perBuffer(rig.renderAllocations)};
    state.counters["with_sends_us"] = summary.withSends;
    state.counters["without_us"] = summary.without;
    state.counters["allocs_per_buffer"] = summary.allocations;
    state.counters["render_allocs_per_buffer"] = summary.renderAllocations;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RegisterBenchmark("tap/16tracks/three_sends", BM_TapSends)->UseManualTime()->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    const double sends = summary.withSends - summary.without;
    std::printf("\nTap per 1024-frame buffer, 16 tracks (target: 0 allocations after warm-up):\n"
                "  with the three sends %.2f us, without %.2f us: the sends take %.2f us per buffer\n"
                "  (%.3f %% of the %.1f ms a buffer lasts); allocations per buffer: %.3f in the tap, %.3f in\n"
                "  the sends' render callbacks %s\n",
                summary.withSends, summary.without, sends, 100.0 * sends / (1e6 * kFrames / kRate),
                1e3 * kFrames / kRate, summary.allocations, summary.renderAllocations,
                summary.allocations == 0 && summary.renderAllocations == 0 ? "(met)" : "(NOT met)");
    benchmark::Shutdown();
    return 0;
}
