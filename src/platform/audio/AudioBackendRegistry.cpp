/*
 * Builds the one audio system the process shares from a table of backends. The first call to
 * AudioSystem::shared() picks a name from the environment or by availability, creates that backend
 * and keeps it in g_shared; later calls return the same object unless a ScopedOverride has swapped
 * it. g_sharedMutex guards every access to that pointer.
 */
#include "platform/audio/AudioBackendRegistry.h"

#include "log/Log.h"
#include "platform/audio/alsa/AlsaAudioSystem.h"
#include "platform/audio/virtual/VirtualAudioSystem.h"

#include <mutex>

namespace kb {
namespace {

bool alwaysAvailable() { return true; }

std::shared_ptr<AudioSystem> makeAlsa() { return std::make_shared<AlsaAudioSystem>(); }
std::shared_ptr<AudioSystem> makeVirtual()
{
    return std::make_shared<VirtualAudioSystem>(VirtualAudioSystem::devicesFromEnvironment());
}

std::mutex g_sharedMutex;
std::shared_ptr<AudioSystem> g_shared;

} // namespace

const std::vector<AudioBackendDescriptor>& AudioBackendRegistry::backends()
{
    static const std::vector<AudioBackendDescriptor> list = {
        {"alsa", &AlsaAudioSystem::isAvailable, &makeAlsa},
        {"virtual", &alwaysAvailable, &makeVirtual},
    };
    return list;
}

QString AudioBackendRegistry::choose(const QString& requested, const std::vector<AudioBackendDescriptor>& candidates)
{
    // Trimmed and lowered so that " ALSA " matches "alsa".
    const QString wanted = requested.trimmed().toLower();
    if (!wanted.isEmpty()) {
        for (const auto& d : candidates)
            if (wanted == QLatin1String(d.name))
                return wanted;
        qCWarning(Log::audio, "Ukendt lyd-backend \"%s\" ignoreres", qUtf8Printable(requested));
    }
    for (const auto& d : candidates)
        if (d.available())
            return QString::fromLatin1(d.name);
    // Reached when no candidate reports itself available: the last one is used regardless. An
    // empty list gives an empty name, for which create() returns null.
    return candidates.empty() ? QString() : QString::fromLatin1(candidates.back().name);
}

std::shared_ptr<AudioSystem> AudioBackendRegistry::create(const QString& name)
{
    for (const auto& d : backends())
        if (name == QLatin1String(d.name))
            return d.create();
    return nullptr;
}

std::shared_ptr<AudioSystem> AudioBackendRegistry::createFromEnvironment()
{
    const QString name = choose(qEnvironmentVariable("KESTRELBLOOM_AUDIO_BACKEND"), backends());
    qCInfo(Log::audio, "Lyd-backend: %s", qUtf8Printable(name));
    return create(name);
}

std::shared_ptr<AudioSystem> AudioSystem::shared()
{
    std::lock_guard lock(g_sharedMutex);
    // Creation happens under the lock so that two first callers cannot make two systems. The mutex
    // is not recursive, so a backend's constructor must not call shared().
    if (!g_shared)
        g_shared = AudioBackendRegistry::createFromEnvironment();
    return g_shared;
}

AudioSystem::ScopedOverride::ScopedOverride(std::shared_ptr<AudioSystem> system)
{
    std::lock_guard lock(g_sharedMutex);
    // The previous pointer may be null; restoring it then lets the next shared() create a backend
    // as usual. Nested overrides must end in reverse order.
    previous_ = std::exchange(g_shared, std::move(system));
}

AudioSystem::ScopedOverride::~ScopedOverride()
{
    std::lock_guard lock(g_sharedMutex);
    g_shared = std::move(previous_);
}

} // namespace kb
