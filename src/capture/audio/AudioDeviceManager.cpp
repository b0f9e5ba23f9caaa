/*
 * Merges two sources of devices behind one set of calls: the hardware list of AudioSystem and a
 * mutex-guarded table of private aggregates. Lookups by id try the table first and fall through to
 * the system, which is why aggregate ids must not collide with hardware ids. Creating an aggregate
 * checks its members, enters it in the table and then turns on drift compensation. The table's
 * mutex is not recursive, so no function may call another that locks it while holding the lock.
 */
#include "capture/audio/AudioDeviceManager.h"

#include "log/Log.h"
#include "platform/audio/AudioSystemErrors.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace kb::AudioDeviceManager {
namespace {

// Aggregate ids sit far above the ids backends hand out (which count up from 1).
constexpr std::uint32_t kFirstAggregateID = 0x80000001u;

struct AggregateTable {
    std::mutex mutex;
    std::map<std::uint32_t, std::shared_ptr<PrivateAggregateDevice>> byID;
    std::uint32_t nextID = kFirstAggregateID;
};

AggregateTable& table()
{
    static AggregateTable t;
    return t;
}

// Copies the shared pointers under the lock, so callers can query the devices after it is
// released, and an aggregate destroyed meanwhile stays alive until the list goes.
std::vector<std::shared_ptr<PrivateAggregateDevice>> allAggregates()
{
    auto& t = table();
    std::lock_guard lock(t.mutex);
    std::vector<std::shared_ptr<PrivateAggregateDevice>> list;
    for (const auto& [id, a] : t.byID)
        list.push_back(a);
    return list;
}

AudioInputDeviceInfo entryOf(const AudioDeviceDescription& d)
{
    AudioInputDeviceInfo info;
    info.id = d.id;
    info.uid = d.uid.isEmpty() ? QString::number(d.id) : d.uid;
    info.name = d.name.isEmpty() ? QCoreApplication::translate("AudioDeviceManager", "Unknown device") : d.name;
    info.inputChannelCount = d.channelCount;
    info.sampleRate = d.nominalSampleRate;
    return info;
}

std::optional<AudioDeviceDescription> describe(std::uint32_t deviceID, AudioScope scope)
{
    // An aggregate exists in the input scope only, and one with no channels reads as absent, just
    // as an unknown device does.
    if (auto a = aggregate(deviceID)) {
        if (scope != AudioScope::input)
            return std::nullopt;
        auto d = a->description();
        return d.channelCount > 0 ? std::optional(d) : std::nullopt;
    }
    return AudioSystem::shared()->device(deviceID, scope);
}

Error statusError(int status)
{
    return Error{QString::fromLatin1(AudioSystemErrors::kDomain), status,
                 QStringLiteral("Could not create aggregate device (%1)").arg(status)};
}

// The pick for one rate among candidates of equal channel count.
std::optional<AudioStreamFormat> pickForRate(const std::vector<AudioStreamFormat>& candidates, double rate)
{
    std::optional<AudioStreamFormat> best;
    for (const auto& f : candidates) {
        if (f.sampleRate != rate)
            continue;
        // 24 bits wins at once, even over a deeper format seen earlier: of 16, 32 and 24 bits at
        // the wanted rate, the 24-bit one is returned.
        if (f.bitsPerChannel == 24)
            return f;
        if (!best || f.bitsPerChannel > best->bitsPerChannel)
            best = f;
    }
    return best;
}

} // namespace

QString aggregateUID()
{
    return QString::fromLatin1(Log::kApplicationId) + QStringLiteral(".aggregate");
}

std::vector<AudioInputDeviceInfo> inputDevices()
{
    std::vector<AudioInputDeviceInfo> list;
    for (const auto& d : AudioSystem::shared()->devices(AudioScope::input))
        if (d.channelCount > 0)
            list.push_back(entryOf(d));
    // Aggregates follow the hardware devices, in ascending id order because the table is an
    // ordered map.
    for (const auto& a : allAggregates()) {
        const auto d = a->description();
        if (d.channelCount > 0)
            list.push_back(entryOf(d));
    }
    return list;
}

std::vector<AudioInputDeviceInfo> outputDevices()
{
    std::vector<AudioInputDeviceInfo> list;
    for (const auto& d : AudioSystem::shared()->devices(AudioScope::output))
        if (d.channelCount > 0)
            list.push_back(entryOf(d));
    return list;
}

std::int64_t channelCount(std::uint32_t deviceID, AudioScope scope)
{
    const auto d = describe(deviceID, scope);
    return d ? d->channelCount : 0;
}

std::optional<AudioStreamFormat> chooseWidestFormat(const std::vector<AudioStreamFormat>& formats, double nominalRate)
{
    int widest = 0;
    for (const auto& f : formats)
        widest = std::max(widest, f.channelCount);
    std::vector<AudioStreamFormat> candidates;
    for (const auto& f : formats)
        if (f.channelCount == widest)
            candidates.push_back(f);
    if (candidates.empty())
        return std::nullopt;
    // Rates must match exactly. If the widest formats run at 48000 and 96000 Hz and the nominal
    // rate is 44100, this finds nothing and the next step picks 48000.
    if (auto pick = pickForRate(candidates, nominalRate))
        return pick;
    if (auto pick = pickForRate(candidates, 48000))
        return pick;
    // The strict comparison below keeps the earlier format when two share the highest rate. The
    // list is known to be non-empty here, so front() is valid.
    auto highest = candidates.front();
    for (const auto& f : candidates)
        if (f.sampleRate > highest.sampleRate)
            highest = f;
    return highest;
}

bool maximizeChannels(std::uint32_t deviceID, AudioScope scope)
{
    if (aggregate(deviceID))
        return false;
    auto system = AudioSystem::shared();
    const auto device = system->device(deviceID, scope);
    if (!device || device->channelCount <= 0)
        return false;
    const std::int64_t current = device->channelCount;
    // With several streams, one stream's format would not give the device's total channel count,
    // so the comparison below would not hold.
    if (device->streamCount != 1 || device->formats.empty() || !system->capabilities().canSetPhysicalFormat)
        return false;
    const auto chosen = chooseWidestFormat(device->formats, device->nominalSampleRate);
    // Equal width counts as nothing to do, so a device already at its widest keeps its present
    // rate and bit depth.
    if (!chosen || current >= chosen->channelCount)
        return false;
    if (const auto error = system->setPhysicalFormat(deviceID, scope, *chosen)) {
        qCWarning(Log::audio, "Max-kanal-format kunne ikke sættes på enhed %u: %d", deviceID, error->code);
        return false;
    }
    // The new channel count may not show at once, so it is polled for up to a second. Running out
    // of time still returns true, since the format was accepted; callers needing the real count
    // must read it again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    std::int64_t count = channelCount(deviceID, scope);
    while (count < chosen->channelCount && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        count = channelCount(deviceID, scope);
    }
    qCInfo(Log::audio, "%sformat hævet på enhed %u: %ld → %ld kanaler @ %.*f Hz",
           scope == AudioScope::input ? "Input" : "Output", deviceID, long(current), long(count), 0, chosen->sampleRate);
    return true;
}

AudioResult<std::uint32_t> createAggregateDevice(const QString& name, const std::vector<QString>& deviceUIDs)
{
    if (deviceUIDs.empty())
        return Error{QString::fromLatin1(kErrorDomain), 1, QStringLiteral("An aggregate device requires at least one device")};
    auto system = AudioSystem::shared();
    const auto inputs = system->devices(AudioScope::input);
    // Every member must be in the system's own input list; the aggregate table is not searched.
    // One missing UID fails the whole request before an id is used up.
    for (const auto& uid : deviceUIDs)
        if (std::none_of(inputs.begin(), inputs.end(), [&](const auto& d) { return d.uid == uid; }))
            return statusError(AudioSystemErrors::deviceNotFound);
    std::uint32_t id = 0;
    {
        // This scope ends before enableDriftCompensation(), which looks the aggregate up and locks
        // the same mutex; holding the lock across that call would deadlock. The UID check and the
        // insertion share one lock, so two simultaneous callers cannot both create an aggregate.
        auto& t = table();
        std::lock_guard lock(t.mutex);
        for (const auto& [existingID, a] : t.byID)
            if (a->uid() == aggregateUID())
                return statusError(AudioSystemErrors::invalidRequest);
        id = t.nextID++;
        t.byID.emplace(id, std::make_shared<PrivateAggregateDevice>(system, id, name, aggregateUID(), deviceUIDs));
    }
    enableDriftCompensation(id, deviceUIDs.front());
    qCInfo(Log::audio, "Aggregate device oprettet (%u) af %ld enheder, clock master: %s", id, long(deviceUIDs.size()),
           qUtf8Printable(deviceUIDs.front()));
    return id;
}

void enableDriftCompensation(std::uint32_t aggregateID, const QString& clockMasterUID)
{
    const auto a = aggregate(aggregateID);
    if (!a)
        return;
    // Works from the aggregate's own member list, so a master UID that is not a member leaves
    // compensation on for all of them.
    for (const auto& uid : a->subDeviceUIDs())
        if (uid != clockMasterUID)
            a->setDriftCompensation(uid, true);
}

std::int64_t waitForInputChannels(std::uint32_t deviceID, std::int64_t expected, double timeoutSeconds)
{
    // The count is read once before the deadline is looked at, so a zero or negative timeout
    // amounts to a single reading.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    std::int64_t count = channelCount(deviceID, AudioScope::input);
    while (count < expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        count = channelCount(deviceID, AudioScope::input);
    }
    return count;
}

void destroyAggregateDevice(std::uint32_t deviceID)
{
    auto& t = table();
    std::lock_guard lock(t.mutex);
    // Erasing drops only the table's reference, and other holders keep the aggregate alive. If it
    // was the last one, the destructor runs with the mutex held, so it must not call back into
    // this table.
    if (t.byID.erase(deviceID) == 0)
        qCWarning(Log::audio, "Kunne ikke nedlægge aggregate device %u: %d", deviceID, int(AudioSystemErrors::deviceNotFound));
}

void destroyStaleAggregate()
{
    // Zero can stand for none because aggregate ids start at kFirstAggregateID. The search works
    // on a copied list, leaving the mutex free for the destroy call.
    std::uint32_t stale = 0;
    for (const auto& a : allAggregates())
        if (a->uid() == aggregateUID())
            stale = a->id();
    if (stale == 0)
        return;
    qCWarning(Log::audio, "Nedlægger efterladt aggregate device (%u) fra tidligere proces", stale);
    destroyAggregateDevice(stale);
}

std::shared_ptr<PrivateAggregateDevice> aggregate(std::uint32_t deviceID)
{
    auto& t = table();
    std::lock_guard lock(t.mutex);
    const auto it = t.byID.find(deviceID);
    return it == t.byID.end() ? nullptr : it->second;
}

std::optional<AudioStreamFormat> inputFormat(std::uint32_t deviceID)
{
    const auto d = describe(deviceID, AudioScope::input);
    if (!d || d->channelCount <= 0 || d->nominalSampleRate <= 0)
        return std::nullopt;
    // Only the channels and the rate come from the device; the last two values are fixed, whatever
    // formats it lists.
    return AudioStreamFormat{d->channelCount, d->nominalSampleRate, 32, true};
}

AudioResult<std::unique_ptr<AudioStream>> openInput(AudioInputRequest request)
{
    // The local pointer keeps the aggregate alive through the call even if another thread destroys
    // it. The request is moved in just one of the two branches.
    if (const auto a = aggregate(request.deviceId))
        return a->openInput(std::move(request));
    return AudioSystem::shared()->openInput(std::move(request));
}

} // namespace kb::AudioDeviceManager
