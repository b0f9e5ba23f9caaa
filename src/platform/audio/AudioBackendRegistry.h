#pragma once

#include "platform/audio/AudioSystem.h"

#include <QString>

#include <memory>
#include <vector>

namespace kb {

// One backend as the registry knows it: its name, whether it can run on this machine,
// and how to make it.
struct AudioBackendDescriptor {
    const char* name;
    bool (*available)();
    std::shared_ptr<AudioSystem> (*create)();
};

// The static list of audio backends, in order of preference: "alsa", then "virtual".
namespace AudioBackendRegistry {

const std::vector<AudioBackendDescriptor>& backends();

// The backend to use: `requested` when it names a registered backend (whether or not it
// reports itself available: the operator asked for it), else the first available one.
// An unknown non-empty name is logged on the "audio" channel and ignored.
QString choose(const QString& requested, const std::vector<AudioBackendDescriptor>& candidates);

// Makes the named backend; null for an unknown name.
std::shared_ptr<AudioSystem> create(const QString& name);

// The backend chosen by KESTRELBLOOM_AUDIO_BACKEND and availability.
std::shared_ptr<AudioSystem> createFromEnvironment();

} // namespace AudioBackendRegistry
} // namespace kb
