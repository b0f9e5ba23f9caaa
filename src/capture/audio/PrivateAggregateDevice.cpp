/*
 * Presents several input devices of one audio system as a single one, looking them up afresh on
 * each request. Both description() and openInput() start from presentSubDevices(), so a device
 * that comes or goes changes their next answer. The drift map is the only state that changes after
 * construction, and the mutex guards it alone.
 */
#include "capture/audio/PrivateAggregateDevice.h"

#include "capture/audio/AggregateInputStream.h"
#include "platform/audio/AudioSystemErrors.h"

#include <algorithm>

namespace kb {

PrivateAggregateDevice::PrivateAggregateDevice(std::shared_ptr<AudioSystem> system, std::uint32_t id, QString name,
                                               QString uid, std::vector<QString> subDeviceUIDs)
    : system_(std::move(system))
    , id_(id)
    , name_(std::move(name))
    , uid_(std::move(uid))
    , subDeviceUIDs_(std::move(subDeviceUIDs))
{
}

void PrivateAggregateDevice::setDriftCompensation(const QString& uid, bool enabled)
{
    std::lock_guard lock(mutex_);
    // The uid is not checked against subDeviceUIDs_; an entry for a device outside that list is
    // stored, but openInput() does not look it up.
    driftCompensation_[uid] = enabled;
}

bool PrivateAggregateDevice::driftCompensation(const QString& uid) const
{
    std::lock_guard lock(mutex_);
    const auto it = driftCompensation_.find(uid);
    return it != driftCompensation_.end() && it->second;
}

std::vector<AudioDeviceDescription> PrivateAggregateDevice::presentSubDevices() const
{
    const auto all = system_->devices(AudioScope::input);
    std::vector<AudioDeviceDescription> present;
    // Walks the configured list rather than the system's, so its order is kept and the front is
    // the clock master whenever that is present.
    for (const auto& uid : subDeviceUIDs_) {
        const auto it = std::find_if(all.begin(), all.end(), [&](const auto& d) { return d.uid == uid; });
        if (it != all.end())
            present.push_back(*it);
    }
    return present;
}

AudioDeviceDescription PrivateAggregateDevice::description() const
{
    AudioDeviceDescription d;
    d.id = id_;
    d.uid = uid_;
    d.name = name_;
    const auto subs = presentSubDevices();
    // Testing for empty first also keeps clockMasterUID() from calling front() on an empty list.
    // Without the master only id, uid and name are filled in.
    if (subs.empty() || subs.front().uid != clockMasterUID())
        return d;
    for (const auto& sub : subs)
        d.channelCount += sub.channelCount;
    d.nominalSampleRate = subs.front().nominalSampleRate;
    d.sampleRates = {d.nominalSampleRate};
    d.formats = {AudioStreamFormat{d.channelCount, d.nominalSampleRate, 32, true}};
    return d;
}

AudioResult<std::unique_ptr<AudioStream>> PrivateAggregateDevice::openInput(AudioInputRequest request) const
{
    const auto subs = presentSubDevices();
    if (subs.empty() || subs.front().uid != clockMasterUID())
        return AudioSystemErrors::make(AudioSystemErrors::deviceNotFound,
                                       QStringLiteral("The clock master of \u201c%1\u201d is not present.").arg(name_));
    std::vector<AggregateInputStream::SubDevice> devices;
    // The drift setting is copied here, so a later setDriftCompensation() affects only streams
    // opened after it.
    for (const auto& sub : subs)
        devices.push_back({sub, driftCompensation(sub.uid)});
    return AggregateInputStream::open(*system_, devices, std::move(request));
}

} // namespace kb
