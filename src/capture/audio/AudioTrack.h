#pragma once

#include "capture/audio/AudioInputSelection.h"
#include "capture/audio/AudioTrackPreset.h"
#include "capture/audio/PeakTimeline.h"

#include <QList>
#include <QObject>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace kb {

// One mono or stereo track as the operator sees it: a row in the audio timeline, a strip
// in the mixer and, when armed, one WAV file per recording. Belongs to the main thread:
// every field is written and observed there (the audio thread reads the engine's
// published copy of what it needs, and appends to timeline() under its own lock).
//
// The seven set-up fields (name, input, armed, colour, gain, mute, solo) notify their
// observers only when the value changes, then call onControlChange() on every
// assignment, changed or not (the engine re-routes and stores the set-up there). Meter
// fields and the resolved input notify on change and never call it.
class AudioTrack : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool isArmed READ isArmed WRITE setIsArmed NOTIFY isArmedChanged)
    Q_PROPERTY(qint64 colorIndex READ colorIndex WRITE setColorIndex NOTIFY colorIndexChanged)
    Q_PROPERTY(double gainDB READ gainDB WRITE setGainDB NOTIFY gainDBChanged)
    Q_PROPERTY(bool isMuted READ isMuted WRITE setIsMuted NOTIFY isMutedChanged)
    Q_PROPERTY(bool isSolo READ isSolo WRITE setIsSolo NOTIFY isSoloChanged)
    Q_PROPERTY(float peakLevel READ peakLevel NOTIFY peakLevelChanged)
    Q_PROPERTY(float peakLevelRight READ peakLevelRight NOTIFY peakLevelRightChanged)
    Q_PROPERTY(bool isClipping READ isClipping NOTIFY isClippingChanged)
    Q_PROPERTY(QList<float> waveform READ waveform NOTIFY waveformChanged)
    Q_PROPERTY(QList<float> waveformRMS READ waveformRMS NOTIFY waveformRMSChanged)

public:
    static constexpr int kWaveformLength = 240;
    // The peak at which a buffer counts as clipping (the 32-bit float nearest 0.99), and
    // how long the indication stays on after the last such buffer.
    static constexpr float kClipThreshold = 0.99f;
    static constexpr int kClipHoldMilliseconds = 1500;

    // A channel count below 2 makes a mono track, any other a stereo one.
    AudioTrack(QString name, std::optional<AudioInputSelection> input, std::int64_t channelCount, bool isSoundboard,
               bool isArmed, QObject* parent = nullptr);

    // A track from a stored preset: never transient; colour as stored (0 when absent).
    static std::unique_ptr<AudioTrack> fromPreset(const AudioTrackPreset& preset);

    const QUuid& id() const { return id_; }
    std::int64_t channelCount() const { return channelCount_; }
    bool isSoundboard() const { return isSoundboard_; }

    const QString& name() const { return name_; }
    const std::optional<AudioInputSelection>& input() const { return input_; }
    bool isArmed() const { return isArmed_; }
    qint64 colorIndex() const { return colorIndex_; }
    double gainDB() const { return gainDB_; }
    bool isMuted() const { return isMuted_; }
    bool isSolo() const { return isSolo_; }
    void setName(const QString& name);
    void setInput(const std::optional<AudioInputSelection>& input);
    void setIsArmed(bool armed);
    void setColorIndex(qint64 index);
    void setGainDB(double gainDB);
    void setIsMuted(bool muted);
    void setIsSolo(bool solo);

    // The first channel in the engine's widened input buffer; none while the input is
    // missing or too narrow. Set by the engine's resolution step, which may run after the
    // device list has been announced: views that show whether the input is placed follow
    // resolvedInputChanged.
    const std::optional<std::int64_t>& resolvedInput() const { return resolvedInput_; }
    void setResolvedInput(std::optional<std::int64_t> first);

    // Plain field: whether the track belongs to a remote guest (never stored).
    bool isTransient = false;
    // Installed by the engine when it puts the track into its list.
    std::function<void()> onControlChange;

    float peakLevel() const { return peakLevel_; }
    float peakLevelRight() const { return peakLevelRight_; }
    bool isClipping() const { return isClipping_; }
    const QList<float>& waveform() const { return waveform_; }
    const QList<float>& waveformRMS() const { return waveformRMS_; }

    // One input buffer's levels (linear): the first channel's peak and RMS, and for a
    // stereo track the second channel's. Shifts both 240-value waveforms and starts or
    // extends the clip indication.
    void updateMeter(float peak, float rms, std::optional<float> peakRight = std::nullopt,
                     std::optional<float> rmsRight = std::nullopt);

    PeakTimeline& timeline() { return *timeline_; }
    const PeakTimeline& timeline() const { return *timeline_; }
    // The same timeline as a shared reference, for the engine's input tap, which may
    // still append to it for a moment after the track has been dropped.
    std::shared_ptr<PeakTimeline> sharedTimeline() const { return timeline_; }

    // The stored form: every field but the input is always present.
    AudioTrackPreset preset() const;

signals:
    void nameChanged();
    void inputChanged();
    void resolvedInputChanged();
    void isArmedChanged();
    void colorIndexChanged();
    void gainDBChanged();
    void isMutedChanged();
    void isSoloChanged();
    void peakLevelChanged();
    void peakLevelRightChanged();
    void isClippingChanged();
    void waveformChanged();
    void waveformRMSChanged();

private:
    template <typename T>
    void assign(T& field, const T& value, void (AudioTrack::*changed)());
    void setIsClipping(bool clipping);

    const QUuid id_;
    QString name_;
    std::optional<AudioInputSelection> input_;
    std::optional<std::int64_t> resolvedInput_;
    const std::int64_t channelCount_;
    const bool isSoundboard_;
    bool isArmed_;
    qint64 colorIndex_ = 0;
    double gainDB_ = 0;
    bool isMuted_ = false;
    bool isSolo_ = false;
    float peakLevel_ = 0;
    float peakLevelRight_ = 0;
    bool isClipping_ = false;
    QList<float> waveform_;
    QList<float> waveformRMS_;
    const std::shared_ptr<PeakTimeline> timeline_;
    QTimer clipReset_;
};

} // namespace kb
