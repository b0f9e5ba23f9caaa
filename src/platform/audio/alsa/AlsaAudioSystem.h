#pragma once

#include "platform/audio/AudioSystem.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace kb {

// Real devices through ALSA: every PCM device of every card ("hw:CARD=<id>,DEV=<n>"),
// opened directly (no software mixing or conversion by ALSA) at its widest channel count
// and the requested rate.
//
// UIDs are "alsa:<card id>:<device>": the card id is the name the driver gives the card
// (for USB interfaces usually derived from the product), so a UID survives restarts and
// re-plugging. Device ids are handed out per UID and never reused in the process.
//
// Listing opens each PCM briefly to read its formats; a PCM that is busy (held by this
// program or another) is listed as last seen. Device changes are found by watching the
// card list every 2 seconds while a listener is registered.
class AlsaAudioSystem final : public AudioSystem {
public:
    AlsaAudioSystem();
    ~AlsaAudioSystem() override;

    // Whether ALSA finds at least one sound card.
    static bool isAvailable();

    QString backendName() const override;
    AudioSystemCapabilities capabilities() const override;
    std::vector<AudioDeviceDescription> devices(AudioScope scope) const override;
    std::optional<AudioDeviceDescription> device(std::uint32_t id, AudioScope scope) const override;
    std::optional<std::uint32_t> defaultDevice(AudioScope scope) const override;
    std::optional<Error> setPhysicalFormat(std::uint32_t id, AudioScope scope, const AudioStreamFormat& format) override;
    AudioResult<std::unique_ptr<AudioStream>> openInput(AudioInputRequest request) override;
    AudioResult<std::unique_ptr<AudioStream>> openOutput(AudioOutputRequest request) override;
    int addDeviceChangeListener(DeviceChangeListener listener) override;
    void removeDeviceChangeListener(int token) override;

private:
    struct Known {
        QString pcmName;
        AudioDeviceDescription description;
    };
    std::optional<Known> lookup(std::uint32_t id, AudioScope scope) const;
    void watchCards();

    mutable std::mutex mutex_;
    mutable std::map<QString, std::uint32_t> ids_;     // UID → id, never forgotten
    mutable std::uint32_t nextId_ = 1;
    mutable std::map<QString, Known> lastSeen_[2];     // per scope, by UID
    std::map<std::uint32_t, AudioStreamFormat> chosen_[2]; // setPhysicalFormat() per scope

    std::mutex listenerMutex_;
    std::condition_variable listenerWake_;
    std::map<int, DeviceChangeListener> listeners_;
    int nextToken_ = 1;
    bool quit_ = false;
    std::thread watcher_;
};

} // namespace kb
