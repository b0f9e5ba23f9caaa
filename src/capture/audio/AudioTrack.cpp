/*
 * Holds a track's set-up and its live meter state, and tells observers about changes to either.
 * Set-up setters store the value, emit their signal if it differs and then call onControlChange.
 * Meter values come in through updateMeter(), which shifts the waveforms and drives the clip
 * indication together with a single-shot timer. fromPreset() and preset() convert between the
 * track and its stored form.
 */
#include "capture/audio/AudioTrack.h"

#include <algorithm>
#include <cmath>

namespace kb {

AudioTrack::AudioTrack(QString name, std::optional<AudioInputSelection> input, std::int64_t channelCount,
                       bool isSoundboard, bool isArmed, QObject* parent)
    : QObject(parent)
    , id_(QUuid::createUuid())
    , name_(std::move(name))
    , input_(std::move(input))
    , channelCount_(channelCount < 2 ? 1 : 2)
    , isSoundboard_(isSoundboard)
    , isArmed_(isArmed)
    , waveform_(kWaveformLength, 0.0f)
    , waveformRMS_(kWaveformLength, 0.0f)
    , timeline_(std::make_shared<PeakTimeline>())
{
    clipReset_.setSingleShot(true);
    clipReset_.setInterval(kClipHoldMilliseconds);
    connect(&clipReset_, &QTimer::timeout, this, [this] { setIsClipping(false); });
}

std::unique_ptr<AudioTrack> AudioTrack::fromPreset(const AudioTrackPreset& preset)
{
    // The setters below run before anyone can have installed onControlChange, so restoring a track
    // triggers no callback.
    auto track = std::make_unique<AudioTrack>(preset.name, preset.input, preset.trackChannelCount(),
                                              preset.isSoundboard.value_or(false), preset.isArmed);
    track->setGainDB(preset.gainDB);
    track->setColorIndex(preset.colorIndex.value_or(0));
    return track;
}

// Stores first, then signals, then calls back, so observers and the callback both read the new
// value. Setting mute to true twice emits one signal but makes two callbacks.
template <typename T>
void AudioTrack::assign(T& field, const T& value, void (AudioTrack::*changed)())
{
    const bool differs = !(field == value);
    field = value;
    if (differs)
        emit(this->*changed)();
    if (onControlChange)
        onControlChange();
}

void AudioTrack::setName(const QString& name) { assign(name_, name, &AudioTrack::nameChanged); }
void AudioTrack::setInput(const std::optional<AudioInputSelection>& input) { assign(input_, input, &AudioTrack::inputChanged); }
void AudioTrack::setIsArmed(bool armed) { assign(isArmed_, armed, &AudioTrack::isArmedChanged); }
void AudioTrack::setColorIndex(qint64 index) { assign(colorIndex_, index, &AudioTrack::colorIndexChanged); }
void AudioTrack::setIsMuted(bool muted) { assign(isMuted_, muted, &AudioTrack::isMutedChanged); }
void AudioTrack::setIsSolo(bool solo) { assign(isSolo_, solo, &AudioTrack::isSoloChanged); }

void AudioTrack::setResolvedInput(std::optional<std::int64_t> first)
{
    // Two empty values compare equal too, so a track whose input stays missing does not signal
    // again on each resolution.
    if (first == resolvedInput_)
        return;
    resolvedInput_ = first;
    emit resolvedInputChanged();
}

void AudioTrack::setGainDB(double gainDB)
{
    // Compared as stored: a NaN assignment notifies once, not on every repeat.
    const bool differs = !(gainDB_ == gainDB) && !(std::isnan(gainDB_) && std::isnan(gainDB));
    gainDB_ = gainDB;
    if (differs)
        emit gainDBChanged();
    if (onControlChange)
        onControlChange();
}

void AudioTrack::setIsClipping(bool clipping)
{
    if (isClipping_ == clipping)
        return;
    isClipping_ = clipping;
    emit isClippingChanged();
}

void AudioTrack::updateMeter(float peak, float rms, std::optional<float> peakRight, std::optional<float> rmsRight)
{
    // Without a second channel the right level mirrors the left, so a mono track shows the same
    // value on both sides.
    const float right = peakRight.value_or(peak);
    if (peakLevel_ != peak) {
        peakLevel_ = peak;
        emit peakLevelChanged();
    }
    if (peakLevelRight_ != right) {
        peakLevelRight_ = right;
        emit peakLevelRightChanged();
    }
    // The waveform has one value per buffer for both channels, so the louder one counts: 0.4 left
    // and 0.995 right append 0.995 and also start the clip hold.
    const float loudest = std::max(peak, right);
    // One value leaves for each one that enters, which keeps the list at kWaveformLength. The
    // signal follows even when the new value equals the last, because the contents have shifted.
    waveform_.removeFirst();
    waveform_.append(loudest);
    emit waveformChanged();
    waveformRMS_.removeFirst();
    waveformRMS_.append(std::max(rms, rmsRight.value_or(rms)));
    emit waveformRMSChanged();
    if (loudest >= kClipThreshold) {
        setIsClipping(true);
        clipReset_.start(); // restarts the hold from now
    }
}

// Mute, solo, the id and the resolved input are left out: a track restored from this preset starts
// unmuted, without solo and with a new id.
AudioTrackPreset AudioTrack::preset() const
{
    AudioTrackPreset p;
    p.name = name_;
    p.input = input_;
    p.isArmed = isArmed_;
    p.gainDB = gainDB_;
    p.colorIndex = colorIndex_;
    p.channelCount = channelCount_;
    p.isSoundboard = isSoundboard_;
    return p;
}

} // namespace kb
