#pragma once

#include "platform/audio/AudioSystem.h"

#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace kb {

// A combined input device that lives in this process only: several input devices of
// one AudioSystem, in order, the first the clock master. It holds no hardware; each
// stream opened on it is an AggregateInputStream over the devices present at that time.
// Made and destroyed through AudioDeviceManager. Thread-safe.
class PrivateAggregateDevice {
public:
    PrivateAggregateDevice(std::shared_ptr<AudioSystem> system, std::uint32_t id, QString name, QString uid,
                           std::vector<QString> subDeviceUIDs);

    std::uint32_t id() const { return id_; }
    const QString& name() const { return name_; }
    const QString& uid() const { return uid_; }
    const std::vector<QString>& subDeviceUIDs() const { return subDeviceUIDs_; }
    const QString& clockMasterUID() const { return subDeviceUIDs_.front(); }

    // Drift compensation of one sub-device (off until enabled, as for any new aggregate).
    void setDriftCompensation(const QString& uid, bool enabled);
    bool driftCompensation(const QString& uid) const;

    // The sub-devices present now, in order; absent ones are left out.
    std::vector<AudioDeviceDescription> presentSubDevices() const;
    // The aggregate as an input device: the sum of the present sub-devices' channels at
    // the clock master's rate (no channels when the master is absent).
    AudioDeviceDescription description() const;

    AudioResult<std::unique_ptr<AudioStream>> openInput(AudioInputRequest request) const;

private:
    const std::shared_ptr<AudioSystem> system_;
    const std::uint32_t id_;
    const QString name_;
    const QString uid_;
    const std::vector<QString> subDeviceUIDs_;
    mutable std::mutex mutex_;
    std::map<QString, bool> driftCompensation_;
};

} // namespace kb
