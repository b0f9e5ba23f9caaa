#pragma once

#include "recording/VideoCodecOption.h"

#include <QString>

#include <optional>

namespace kb {

class UserDefaults;

// The encoder capacity measured on this machine, kept in the settings store so later
// launches need not measure again: "EncoderFPS1080.machine" names the machine the values
// hold for (MachineIdentity::machineModel()), "EncoderFPS1080.<codec's stored name>" holds each codec's total frames per
// second. Values written on another machine are never read, and the first value written
// on a new machine removes all five codecs' values first. Any thread (the store locks).
namespace EncoderCapacityCache {

inline constexpr const char* kMachineKey = "EncoderFPS1080.machine";

// "EncoderFPS1080." followed by the codec's stored name.
QString cacheKey(VideoCodecOption codec);

// The codec's value when the store's machine is `machine` and the value is above 0.
std::optional<double> cachedFPS(const UserDefaults& store, VideoCodecOption codec, const QString& machine);

// Stores `fps` for the codec; on a machine other than the stored one (or none) the five
// codecs' values go first and `machine` is stored.
void cache(UserDefaults& store, double fps, VideoCodecOption codec, const QString& machine);

} // namespace EncoderCapacityCache
} // namespace kb
