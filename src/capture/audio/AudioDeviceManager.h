#pragma once

#include "capture/audio/AudioInputDeviceInfo.h"
#include "capture/audio/PrivateAggregateDevice.h"
#include "platform/audio/AudioSystem.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The engine's dealings with the audio hardware layer (AudioSystem::shared()): device
// lists, per-scope channel counts, raising a device to its widest format, and the
// private aggregate that joins several input devices into one, with drift compensation
// on every device but the clock master.
//
// Stateless operations except for the table of private aggregates, which plays the part
// of the system's device registry for them: an aggregate is listed as an input device
// and opened through openInput() like any other until it is destroyed. All operations
// are synchronous and safe on any thread; maximizeChannels() and waitForInputChannels()
// sleep in 50 ms steps and block their caller for up to 1 s and the timeout.
namespace kb::AudioDeviceManager {

// The error domain of this namespace ("AudioDeviceManager").
inline constexpr const char* kErrorDomain = "AudioDeviceManager";

// The fixed UID of the aggregate this application creates: the application id
// followed by ".aggregate".
QString aggregateUID();

std::vector<AudioInputDeviceInfo> inputDevices();
std::vector<AudioInputDeviceInfo> outputDevices();

// Channels of the device in the scope; 0 when it cannot be read.
std::int64_t channelCount(std::uint32_t deviceID, AudioScope scope);

// Among `formats`, the one a device should be raised to: of those with the most
// channels, the pick for `nominalRate`, else the pick for 48000 Hz, else the one with
// the highest rate (first of equals). The pick for a rate: the first 24-bit format at
// exactly that rate, else the one with the most bits (first of equals).
std::optional<AudioStreamFormat> chooseWidestFormat(const std::vector<AudioStreamFormat>& formats, double nominalRate);

// Sets the device's widest physical format when it runs fewer channels than it can
// (single-stream devices only); true when a wider format was set.
bool maximizeChannels(std::uint32_t deviceID, AudioScope scope);

// A private aggregate named `name` over the input devices with these UIDs, in order,
// the first the clock master; drift compensation is enabled on the others. Fails with
// (AudioDeviceManager, 1, "An aggregate device requires at least one device") for an
// empty list, or an AudioSystem status error described "Could not create aggregate
// device (<status>)" when a device is missing or the UID is taken.
AudioResult<std::uint32_t> createAggregateDevice(const QString& name, const std::vector<QString>& deviceUIDs);

// Enables drift compensation on every sub-device of the aggregate but the clock master.
void enableDriftCompensation(std::uint32_t aggregateID, const QString& clockMasterUID);

// Waits (50 ms steps) until the device has `expected` input channels or the timeout
// (seconds) passes; returns the count last read.
std::int64_t waitForInputChannels(std::uint32_t deviceID, std::int64_t expected, double timeoutSeconds);

// Removes an aggregate made by createAggregateDevice(); an unknown id is logged. Streams
// already open on it run on until closed.
void destroyAggregateDevice(std::uint32_t deviceID);

// Removes an aggregate with aggregateUID() that nobody destroyed. (Aggregates live in
// this process only, so none can be left from an earlier run.)
void destroyStaleAggregate();

// The aggregate with this id, if it exists.
std::shared_ptr<PrivateAggregateDevice> aggregate(std::uint32_t deviceID);

// The device-side input format of a device or aggregate: its channels and nominal rate;
// none when it is absent or has no input channels.
std::optional<AudioStreamFormat> inputFormat(std::uint32_t deviceID);

// Opens an input stream on a device or an aggregate (request.deviceId).
AudioResult<std::unique_ptr<AudioStream>> openInput(AudioInputRequest request);

} // namespace kb::AudioDeviceManager
