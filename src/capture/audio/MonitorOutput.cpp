/*
 * Connects a freshly made ring to an output stream whose render callback copies from the ring and
 * applies the volume. start() first tears down the previous stream, publishes the new ring for the
 * writer, works out a channel map and opens the stream, falling back to the first two channels if
 * the map cannot be used. The members change only once the stream runs, apart from the published
 * ring. stop() undoes this in reverse, stream before ring.
 */
#include "capture/audio/MonitorOutput.h"

#include "capture/audio/AudioDeviceManager.h"
#include "log/Log.h"

#include <cmath>

namespace kb {
namespace {

constexpr int kRenderFrames = 512;

// A rate as a 64-bit float's default decimal text, always with a decimal ("48000.0").
QString rateText(double rate)
{
    // Handled before the formatting, since text such as "nan" has neither a point nor an exponent
    // and would get ".0" appended.
    if (std::isnan(rate))
        return QStringLiteral("nan");
    if (std::isinf(rate))
        return rate > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    QString text = QString::number(rate, 'g', 17);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

// Channels are shown counting from 1: offset 2 gives "kanal 3-4", or "kanal 3, mono".
QString channelText(std::int64_t offset, bool mono)
{
    return mono ? QStringLiteral("kanal %1, mono").arg(offset + 1)
                : QStringLiteral("kanal %1-%2").arg(offset + 1).arg(offset + 2);
}

} // namespace

MonitorOutput::MonitorOutput(QString label, double volume)
    : label_(std::move(label))
    , volume_(volume)
{
}

MonitorOutput::~MonitorOutput() { stop(); }

void MonitorOutput::setVolume(double volume) { volume_.store(volume); }

std::vector<int> MonitorOutput::channelMap(std::int64_t deviceChannels, std::int64_t leftChannel, bool mono)
{
    // The number of channels the device must have: a pair from channel 2 needs 4, a mono send
    // there needs 3.
    const std::int64_t need = leftChannel + (mono ? 1 : 2);
    if (leftChannel < 0 || deviceChannels < need)
        return {};
    // With 8 device channels and a pair from channel 2 the map is -1, -1, 0, 1, -1, -1, -1, -1.
    std::vector<int> map(static_cast<std::size_t>(deviceChannels), -1);
    map[static_cast<std::size_t>(leftChannel)] = 0;
    if (!mono)
        map[static_cast<std::size_t>(leftChannel + 1)] = 1;
    return map;
}

std::optional<Error> MonitorOutput::start(std::uint32_t deviceID, double sampleRate, std::int64_t channelOffset, bool mono)
{
    // Ends the old stream before its ring is replaced, because the callback holds only a plain
    // pointer to that ring.
    stop();
    auto ring = std::make_shared<RingBuffer>(sampleRate);
    ring_.publish(ring);
    // Checked after publishing, so a failed start still leaves a ring. The capacity test also
    // rejects finite positive rates for which the ring has no storage.
    if (!std::isfinite(sampleRate) || sampleRate <= 0 || ring->capacity() == 0)
        return Error{QString::fromLatin1(kErrorDomain), 1,
                     QStringLiteral("Invalid monitor format (%1 Hz)").arg(rateText(sampleRate))};

    auto system = AudioSystem::shared();
    std::vector<int> map;
    // A negative offset fits no device: like one beyond it, the send plays on 1 and 2.
    if (channelOffset != 0 || mono) {
        const std::int64_t deviceChannels = AudioDeviceManager::channelCount(deviceID, AudioScope::output);
        map = channelMap(deviceChannels, channelOffset, mono);
        if (map.empty())
            qCWarning(Log::audio, "%s: kanal %ld (+%ld) findes ikke på enheden (%ld kanaler) – bruger 1-2",
                      qUtf8Printable(label_), long(channelOffset + 1), mono ? 0L : 1L, long(deviceChannels));
        else if (!system->capabilities().supportsChannelMap) {
            qCWarning(Log::audio, "%s: channel map afvist af enheden – bruger kanal 1-2", qUtf8Printable(label_));
            map.clear();
        }
    }

    // Takes the map by value, so `map` is still there afterwards to tell whether a second attempt
    // without it makes sense.
    const auto open = [&](std::vector<int> channelMap) {
        AudioOutputRequest request;
        request.deviceId = deviceID;
        request.sampleRate = sampleRate;
        request.channelCount = 2;
        request.framesPerBuffer = kRenderFrames;
        request.channelMap = std::move(channelMap);
        // The stream never outlives stop(), which drops `playing_` only after it.
        request.onRender = [ring = ring.get(), volume = &volume_](float* const* channels, int channelCount, int frames) {
            if (channelCount < 2 || !channels[0] || !channels[1])
                return;
            ring->read(channels[0], channels[1], frames);
            const auto gain = static_cast<float>(volume->load(std::memory_order_relaxed));
            // Full volume leaves the samples untouched; otherwise one gain, read once, applies to
            // the whole buffer.
            if (gain != 1.0f)
                for (int f = 0; f < frames; ++f) {
                    channels[0][f] *= gain;
                    channels[1][f] *= gain;
                }
        };
        return system->openOutput(std::move(request));
    };
    auto stream = open(map);
    if (!stream && !map.empty()) {
        // The device refused the map: play on its first two channels instead.
        qCWarning(Log::audio, "%s: channel map afvist af enheden – bruger kanal 1-2", qUtf8Printable(label_));
        stream = open({});
    }
    if (!stream)
        return stream.error();
    // On failure the local stream is destroyed before the local ring, and stream_ stays empty, so
    // isRunning() gives false.
    if (auto error = stream.value()->start())
        return error;
    stream_ = std::move(stream).value();
    playing_ = std::move(ring);
    qCInfo(Log::audio, "%s startet på enhed %u @ %.*f Hz (%s)", qUtf8Printable(label_), deviceID, 0, sampleRate,
           qUtf8Printable(channelText(channelOffset, mono)));
    return std::nullopt;
}

void MonitorOutput::stop()
{
    if (stream_) {
        // The stream must be stopped and gone before playing_ releases the ring it reads. Without
        // a stream this step is skipped, so repeated calls do no harm.
        stream_->stop();
        stream_.reset();
    }
    playing_.reset();
    ring_.publish(nullptr);
}

} // namespace kb
