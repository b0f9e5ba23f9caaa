/*
 * Keeps a list of simulated audio devices and answers device queries, format changes and stream
 * requests from it. The state sits in a shared Core, where one mutex guards the device list and
 * the active streams and a second one guards the listeners. Adding or removing a device or
 * changing its format happens under the first mutex, which is released before the listeners are
 * told. Changes to a device reach its running streams by matching deviceId across the active list.
 * In real time a clock thread started at construction drives Core; in manual mode advance() does.
 */
#include "platform/audio/virtual/VirtualAudioSystem.h"

#include "log/Log.h"
#include "platform/HostClock.h"
#include "platform/audio/AudioSystemErrors.h"
#include "platform/audio/virtual/VirtualStream.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

namespace kb {

using virtualaudio::Core;
using virtualaudio::Device;
using virtualaudio::StreamState;

namespace {

constexpr double kStandardRates[] = {44100, 48000, 88200, 96000};

std::vector<double> ratesOf(const VirtualDeviceSetup& spec)
{
    // The set sorts the rates and drops duplicates: a device at 48000 lists the four standard
    // rates, one at 50000 lists five, and a fixed-rate device lists only its own.
    std::set<double> rates{spec.sampleRate};
    if (!spec.fixedRate)
        rates.insert(std::begin(kStandardRates), std::end(kStandardRates));
    return {rates.begin(), rates.end()};
}

std::vector<AudioStreamFormat> formatsOf(const std::vector<double>& rates, std::initializer_list<int> channelCounts)
{
    std::vector<AudioStreamFormat> formats;
    // Skips a channel count that was already listed, so a device whose current and widest counts
    // are equal gets each format once. Counts of 2 and 8 over four rates give 2 × 4 × 2 = 16
    // formats.
    std::set<int> seen;
    for (int channels : channelCounts) {
        if (channels <= 0 || !seen.insert(channels).second)
            continue;
        for (double rate : rates) {
            formats.push_back({channels, rate, 24, false});
            formats.push_back({channels, rate, 32, true});
        }
    }
    return formats;
}

} // namespace

VirtualAudioSystem::VirtualAudioSystem(std::vector<VirtualDeviceSetup> devices, Clocking clocking)
    : core_(std::make_shared<Core>())
{
    core_->manual = clocking == Clocking::manual;
    core_->manualNow.store(HostClock::now());
    core_->active.reserve(virtualaudio::kMaxActiveStreams);
    for (const auto& spec : devices)
        addDevice(spec);
    // Started last, so the thread finds the mode, the start time and the initial devices in place.
    // It holds a plain pointer to Core, which is why the destructor has to join it before core_ is
    // released.
    if (!core_->manual)
        core_->clockThread = std::thread([core = core_.get()] { core->runClock(); });
}

VirtualAudioSystem::~VirtualAudioSystem()
{
    {
        // Set under the mutex, so a clock thread that checks the flag under the same mutex before
        // it sleeps cannot miss the wake-up that follows.
        std::lock_guard lock(core_->mutex);
        core_->quit = true;
    }
    core_->wake.notify_all();
    if (core_->clockThread.joinable())
        core_->clockThread.join();
}

std::vector<VirtualDeviceSetup> VirtualAudioSystem::devicesFromEnvironment()
{
    const QString text = qEnvironmentVariable("KESTRELBLOOM_VIRTUAL_AUDIO");
    // Unset or blank text gives the defaults without a warning. Text such as "," does reach the
    // parser, which finds no device in it, so the defaults then come with a warning.
    if (text.trimmed().isEmpty())
        return defaultVirtualDevices();
    auto parsed = parseVirtualDevices(text);
    if (!parsed) {
        qCWarning(Log::audio, "Virtuel lydopsætning kunne ikke læses, bruger standard: %s",
                  qUtf8Printable(parsed.error().message));
        return defaultVirtualDevices();
    }
    return std::move(parsed).value();
}

QString VirtualAudioSystem::uidForName(const QString& name, int occurrence)
{
    QString uid = QStringLiteral("virtual:") + name;
    if (occurrence > 1)
        uid += QStringLiteral("#%1").arg(occurrence);
    return uid;
}

QString VirtualAudioSystem::backendName() const { return QStringLiteral("virtual"); }

AudioSystemCapabilities VirtualAudioSystem::capabilities() const
{
    AudioSystemCapabilities caps;
    caps.canSetPhysicalFormat = true;
    caps.hasSystemDefaultDevice = true;
    caps.supportsChannelMap = true;
    caps.hasPersistentUIDs = true;
    caps.isSimulated = true;
    return caps;
}

// Reads the device without locking; the callers here hold core_->mutex. Returns nothing when the
// device has no channels in that scope, which is how devices() leaves output-only devices out of
// the input list, and how a device with both directions appears in both lists under one id.
std::optional<AudioDeviceDescription> Core::describe(const Device& d, AudioScope scope)
{
    const bool input = scope == AudioScope::input;
    const int channels = input ? d.currentInputChannels : d.spec.outputChannels;
    if (channels <= 0)
        return std::nullopt;
    AudioDeviceDescription desc;
    desc.id = d.id;
    desc.uid = d.uid;
    desc.name = d.spec.name;
    desc.channelCount = channels;
    desc.streamCount = 1;
    desc.nominalSampleRate = d.nominalRate;
    desc.sampleRates = ratesOf(d.spec);
    // The larger of the widest and the configured count is used, so a device without a wider
    // format still lists its own. Two configured channels with a widest count of 8 offer formats
    // for 2 and for 8.
    desc.formats = input ? formatsOf(desc.sampleRates, {d.currentInputChannels, std::max(d.spec.widestInputChannels, d.spec.inputChannels)})
                         : formatsOf(desc.sampleRates, {d.spec.outputChannels});
    return desc;
}

std::vector<AudioDeviceDescription> VirtualAudioSystem::devices(AudioScope scope) const
{
    std::lock_guard lock(core_->mutex);
    std::vector<AudioDeviceDescription> list;
    for (const auto& d : core_->devices)
        if (auto desc = Core::describe(d, scope))
            list.push_back(std::move(*desc));
    return list;
}

std::optional<AudioDeviceDescription> VirtualAudioSystem::device(std::uint32_t id, AudioScope scope) const
{
    std::lock_guard lock(core_->mutex);
    if (const auto* d = core_->find(id))
        return Core::describe(*d, scope);
    return std::nullopt;
}

std::optional<std::uint32_t> VirtualAudioSystem::defaultDevice(AudioScope scope) const
{
    std::lock_guard lock(core_->mutex);
    // The first device in list order with channels in this scope is the default, so when it is
    // removed the next suitable one takes its place.
    for (const auto& d : core_->devices)
        if ((scope == AudioScope::input ? d.currentInputChannels : d.spec.outputChannels) > 0)
            return d.id;
    return std::nullopt;
}

std::optional<Error> VirtualAudioSystem::setPhysicalFormat(std::uint32_t id, AudioScope scope, const AudioStreamFormat& format)
{
    {
        std::lock_guard lock(core_->mutex);
        auto* d = core_->find(id);
        if (!d)
            return AudioSystemErrors::notFound(id);
        const auto desc = Core::describe(*d, scope);
        // Only a format that describe() lists is accepted, compared as a whole. This also keeps a
        // fixed-rate device at its rate and refuses a scope in which the device has no channels.
        if (!desc || std::find(desc->formats.begin(), desc->formats.end(), format) == desc->formats.end())
            return AudioSystemErrors::make(AudioSystemErrors::formatNotSupported,
                                           QStringLiteral("The audio device \u201c%1\u201d has no format of %2 channels at %3 Hz.")
                                               .arg(d->spec.name)
                                               .arg(format.channelCount)
                                               .arg(format.sampleRate, 0, 'f', 0));
        // An output offers just its configured channel count, so there is no count to store for
        // it. The nominal rate belongs to the whole device: setting it through one scope changes
        // what the other scope reports too.
        if (scope == AudioScope::input)
            d->currentInputChannels = format.channelCount;
        d->nominalRate = format.sampleRate;
    }
    // Called once the lock is released, because a listener may well query devices() or device(),
    // which take the same mutex.
    core_->notifyListeners();
    return std::nullopt;
}

AudioResult<std::unique_ptr<AudioStream>> VirtualAudioSystem::openInput(AudioInputRequest request)
{
    return core_->open(core_, AudioScope::input, std::move(request), {});
}

AudioResult<std::unique_ptr<AudioStream>> VirtualAudioSystem::openOutput(AudioOutputRequest request)
{
    // Copies the fields both directions share into an input request, so Core::open() has one form
    // to read. The error handler moves into it and is no longer in the output request; this has to
    // happen before that request is itself moved away.
    AudioInputRequest common;
    common.deviceId = request.deviceId;
    common.sampleRate = request.sampleRate;
    common.channelCount = request.channelCount;
    common.framesPerBuffer = request.framesPerBuffer;
    common.onError = std::move(request.onError);
    return core_->open(core_, AudioScope::output, std::move(common), std::move(request));
}

int VirtualAudioSystem::addDeviceChangeListener(DeviceChangeListener listener)
{
    std::lock_guard lock(core_->listenerMutex);
    const int token = core_->nextListenerToken++;
    core_->listeners.emplace(token, std::move(listener));
    return token;
}

void VirtualAudioSystem::removeDeviceChangeListener(int token)
{
    std::lock_guard lock(core_->listenerMutex);
    core_->listeners.erase(token);
}

VirtualAudioSystem::Clocking VirtualAudioSystem::clocking() const
{
    return core_->manual ? Clocking::manual : Clocking::realTime;
}

double VirtualAudioSystem::now() const { return core_->now(); }

void VirtualAudioSystem::advance(double seconds)
{
    if (core_->manual)
        core_->advance(seconds);
}

std::uint32_t VirtualAudioSystem::addDevice(const VirtualDeviceSetup& spec)
{
    std::uint32_t id = 0;
    {
        std::lock_guard lock(core_->mutex);
        Device d;
        d.id = id = core_->nextId++;
        d.spec = spec;
        // Finds the lowest free number by comparing whole UIDs. With "virtual:Mic" and
        // "virtual:Mic#2" present, another "Mic" becomes "virtual:Mic#3"; if the first has been
        // removed, the new one takes "virtual:Mic" again. The numeric id, in contrast, comes from
        // a running counter, so a replugged device returns under its old UID with a new id.
        int occurrence = 1;
        while (std::any_of(core_->devices.begin(), core_->devices.end(),
                           [&](const Device& other) { return other.uid == uidForName(spec.name, occurrence); }))
            ++occurrence;
        d.uid = uidForName(spec.name, occurrence);
        d.currentInputChannels = spec.inputChannels;
        d.nominalRate = spec.sampleRate;
        d.output = std::make_shared<virtualaudio::OutputStats>();
        core_->devices.push_back(std::move(d));
    }
    core_->notifyListeners();
    return id;
}

bool VirtualAudioSystem::removeDevice(const QString& uid)
{
    {
        std::lock_guard lock(core_->mutex);
        const auto it = std::find_if(core_->devices.begin(), core_->devices.end(),
                                     [&](const Device& d) { return d.uid == uid; });
        if (it == core_->devices.end())
            return false;
        // Streams are only marked here, not stopped. The marking has to come before the erase,
        // since it->id is invalid afterwards.
        for (const auto& stream : core_->active)
            if (stream->deviceId == it->id)
                stream->vanished = true;
        core_->devices.erase(it);
    }
    // Wakes a sleeping clock thread, so the marked streams need not wait for their next buffer to
    // fall due.
    core_->wake.notify_all();
    core_->notifyListeners();
    return true;
}

void VirtualAudioSystem::setSkewPpm(const QString& uid, double ppm)
{
    // The new skew is kept in the device's setup and also passed to each active stream on it. An
    // unknown UID changes nothing.
    std::lock_guard lock(core_->mutex);
    for (auto& d : core_->devices)
        if (d.uid == uid) {
            d.spec.skewPpm = ppm;
            for (const auto& stream : core_->active)
                if (stream->deviceId == d.id)
                    stream->setSkew(ppm);
        }
}

void VirtualAudioSystem::setSignal(const QString& uid, VirtualSignal signal)
{
    std::lock_guard lock(core_->mutex);
    for (auto& d : core_->devices)
        if (d.uid == uid) {
            d.spec.signal = signal;
            for (const auto& stream : core_->active)
                if (stream->deviceId == d.id)
                    stream->signal.store(signal);
        }
}

std::optional<std::uint32_t> VirtualAudioSystem::idForUID(const QString& uid) const
{
    std::lock_guard lock(core_->mutex);
    for (const auto& d : core_->devices)
        if (d.uid == uid)
            return d.id;
    return std::nullopt;
}

std::uint64_t VirtualAudioSystem::renderedFrames(const QString& uid) const
{
    const auto stats = core_->outputStats(uid);
    return stats ? stats->frames.load() : 0;
}

std::vector<float> VirtualAudioSystem::lastRendered(const QString& uid) const
{
    const auto stats = core_->outputStats(uid);
    if (!stats)
        return {};
    // The copy for the caller is made before the lock is released, so it cannot mix samples from
    // two buffers written under this mutex.
    std::lock_guard lock(stats->mutex);
    return stats->last;
}

VirtualAudioSystem::PlayedAudio VirtualAudioSystem::played(const QString& uid, double seconds) const
{
    const auto stats = core_->outputStats(uid);
    if (!stats)
        return {};
    // Only the pointer is taken under the mutex. The shared ownership keeps the record alive if a
    // newer stream replaces it, and recent() can then gather its samples without holding up other
    // users of the stats.
    std::shared_ptr<virtualaudio::PlayedRecord> record;
    {
        std::lock_guard lock(stats->mutex);
        record = stats->newest;
    }
    return record ? record->recent(seconds) : PlayedAudio{};
}

} // namespace kb
