// The recorder's event operations: cuts, markers, sync slates, sound events and the
// sources and tracks that join a running recording.

#include "recording/RecordingCoordinator.h"

#include "log/Log.h"
#include "platform/HostClock.h"
#include "recording/ActiveRecording.h"
#include "recording/SessionLayout.h"

namespace kb {

// The event time comes from the host clock and is stored as an offset from the recording's start.
// The local shared pointer keeps the recording alive until the call returns, even if the recorder
// lets go of it meanwhile.
void RecordingCoordinator::logCut(const QString& sourceName, const QString& transition,
                                  std::optional<double> fadeDuration, std::optional<QUuid> sourceID)
{
    const auto recording = activeRecording();
    if (!recording)
        return;
    // Taken before the writer lookup and the record update, so time spent in those does not move
    // the cut.
    const double offset = SessionLayout::eventOffset(HostClock::now(), recording->startHostSeconds);
    QString name = sourceName;
    // Without an id, or for a source that has no movie writer, the passed name stands. A source
    // recorded as "Cam 1" and later renamed "Host" is still logged as "Cam 1", the name its writer
    // holds.
    if (sourceID)
        if (const auto writer = recording->isoWriter(*sourceID))
            name = writer->sourceName();
    recording->updateManifest([&](SessionManifest& manifest) {
        SessionManifest::SwitchEvent event;
        event.offsetSeconds = offset;
        event.sourceName = name.toStdString();
        event.transition = transition.toStdString();
        event.fadeDurationSeconds = fadeDuration;
        manifest.switchEvents.push_back(std::move(event));
    });
}

void RecordingCoordinator::logSoundEvent(const QString& soundId, const QString& name, const QString& action)
{
    const auto recording = activeRecording();
    if (!recording)
        return;
    const double offset = SessionLayout::eventOffset(HostClock::now(), recording->startHostSeconds);
    recording->updateManifest([&](SessionManifest& manifest) {
        // The list is optional and is made by the first sound event, so a recording without one
        // leaves it unset.
        if (!manifest.soundEvents)
            manifest.soundEvents.emplace();
        manifest.soundEvents->push_back({offset, soundId.toStdString(), name.toStdString(), action.toStdString()});
    });
}

void RecordingCoordinator::addMarker(const MarkerDefinition& definition)
{
    const auto recording = activeRecording();
    if (!recording)
        return;
    const double offset = SessionLayout::eventOffset(HostClock::now(), recording->startHostSeconds);
    // One value goes into both the record and the observable list, so the two agree on the offset.
    const SessionManifest::Marker marker{offset, definition.name, std::string(rawValue(definition.color))};
    recording->updateManifest([&](SessionManifest& manifest) { manifest.markers.push_back(marker); });
    // Work on a copy: assign() compares the field with the new value, and appending in place would
    // make them equal and suppress the signal.
    auto markers = timelineMarkers_;
    markers.push_back(marker);
    assign(timelineMarkers_, markers, &RecordingCoordinator::timelineMarkersChanged);
    qCInfo(Log::recording, "Markør '%s' sat ved %.*f s", definition.name.c_str(), 3, offset);
}

// Picks one grid slot and uses it everywhere: in the record, in the limits a stop waits for, in
// the tone and in the returned time. Changing the slot for one of them would pull picture, sound
// and record apart.
std::optional<double> RecordingCoordinator::insertSyncMarker()
{
    const auto recording = activeRecording();
    if (!recording)
        return std::nullopt;
    const double fps = recording->timelineFPS;
    const double startHost = recording->startHostSeconds;
    const auto slot = SessionLayout::syncSlot(HostClock::now(), startHost, fps);
    recording->updateManifest([&](SessionManifest& manifest) { manifest.syncMarkers.push_back(slot.offsetSeconds); });

    // The length also sets the audio end noted below. With 1920 samples at 48000 Hz, that end is
    // 1919.5 / 48000 s, about 39.99 ms, after the slot.
    const std::int64_t toneSamples = SessionLayout::toneLength(recording->audioSampleRate, fps);
    // A stop waits for the media to pass it (the tone's end within half a sample).
    recording->noteSlate({startHost + slot.offsetSeconds - SessionLayout::flashLeadSeconds(fps),
                          slot.offsetSeconds + (static_cast<double>(toneSamples) - 0.5) / recording->audioSampleRate});
    ActiveRecording* target = recording.get(); // the queue is the recording's own
    // The job may run after this call has returned, so the values are captured by copy. The tone
    // is armed for an absolute host time, so a short wait in the queue does not shift its target.
    recording->audioQueue().async([target, startHost, slot, toneSamples] {
        target->armTone(startHost + slot.offsetSeconds, toneSamples);
    });

    assign(syncMarkerCount_, syncMarkerCount_ + 1, &RecordingCoordinator::syncMarkerCountChanged);
    // Two requests that land on the same slot leave this value unchanged and send no signal for
    // it, while the count and the list of offsets still grow.
    assign(lastSyncMarkerOffset_, std::optional(slot.offsetSeconds), &RecordingCoordinator::lastSyncMarkerOffsetChanged);
    auto offsets = timelineSyncOffsets_;
    offsets.push_back(slot.offsetSeconds);
    assign(timelineSyncOffsets_, offsets, &RecordingCoordinator::timelineSyncOffsetsChanged);
    qCInfo(Log::recording, "Sync-markør #%ld planlagt på slot %ld (%.*f s)", static_cast<long>(syncMarkerCount_),
           static_cast<long>(slot.slot), 3, slot.offsetSeconds);
    return startHost + slot.offsetSeconds;
}

// Gives the newcomer a movie writer with the recording's own start time and encoding, so its
// pictures share the zero of the other movies. An id that already has a writer is ignored.
void RecordingCoordinator::addLiveVideoSource(const QUuid& id, const QString& name, std::optional<double> fps)
{
    const auto recording = activeRecording();
    if (!recording || recording->isoWriter(id))
        return;
    // Numbering continues from the writers present: with three of them, the new file gets number
    // 4.
    const int number = static_cast<int>(recording->isoWriterCount()) + 1;
    const QString relative = SessionLayout::videoFileName(number, name);
    auto writer = std::make_shared<ISOVideoWriter>(
        name, QString::fromStdString((recording->folder / relative.toStdString()).string()), recording->encoding,
        recording->startHostSeconds, recording->startDate, SessionLayout::gridFPS(recording->encoding.quality, fps),
        options_.movieBackend);
    // The recording can still refuse the writer here. The track is entered in the record only
    // after this succeeds, so a refused writer leaves no entry behind.
    if (!recording->addISOWriter(id, std::move(writer)))
        return;
    recording->updateManifest([&](SessionManifest& manifest) {
        SessionManifest::VideoTrack track;
        track.sourceName = name.toStdString();
        track.fileName = relative.toStdString();
        manifest.videoTracks.push_back(std::move(track));
    });
    recording->scheduleManifestWrite();
    qCInfo(Log::recording, "Live ISO-writer tilføjet midt i optagelse: %s", qUtf8Printable(name));
}

// The caller only queues the work. The duplicate check, the file creation and the registration run
// together in one job on the audio queue, and the name is copied into it.
void RecordingCoordinator::addLiveAudioTrack(std::int64_t channelIndex, const QString& name, std::int64_t channelCount)
{
    const auto recording = activeRecording();
    if (!recording)
        return;
    ActiveRecording* target = recording.get(); // the queue is the recording's own
    recording->audioQueue().async([target, channelIndex, name, channelCount] {
        if (target->isAudioClosed() || channelIndex < 0)
            return; // the recording has stopped: no file that finalisation would not close
        // A channel that already has a writer keeps it, so a repeated announcement neither opens a
        // second file nor adds a second track.
        const auto writers = target->audioWriterList();
        for (const auto& writer : writers)
            if (writer->channelIndex() == channelIndex)
                return;
        const int number = static_cast<int>(writers.size()) + 1;
        const QString relative = SessionLayout::audioFileName(number, name);
        Error error;
        auto writer = AudioFileWriter::create(static_cast<int>(channelIndex), name,
                                              QString::fromStdString((target->folder / relative.toStdString()).string()),
                                              target->audioSampleRate, static_cast<int>(channelCount), &error);
        // A failure is only logged: the recording goes on without this track, and since nothing
        // was registered, a later call for the same channel tries again.
        if (!writer) {
            qCWarning(Log::recording, "Live WAV-writer kunne ikke oprettes for '%s': %s", qUtf8Printable(name),
                      qUtf8Printable(error.description()));
            return;
        }
        target->addAudioWriter(std::move(writer));
        target->updateManifest([&](SessionManifest& manifest) {
            SessionManifest::AudioTrack track;
            track.channelIndex = channelIndex;
            track.channelName = name.toStdString();
            track.fileName = relative.toStdString();
            // Only a stereo track states its channel count; for other counts the field keeps its
            // default.
            if (channelCount == 2)
                track.channelCount = 2;
            manifest.audioTracks.push_back(std::move(track));
        });
        target->scheduleManifestWrite();
        qCInfo(Log::recording, "Live WAV-writer tilføjet midt i optagelse: %s (kanal %ld)", qUtf8Printable(name),
               static_cast<long>(channelIndex));
    });
}

} // namespace kb
