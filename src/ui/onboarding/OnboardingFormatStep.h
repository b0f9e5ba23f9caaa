#pragma once

#include "recording/RecordingQuality.h"
#include "recording/VideoCodecOption.h"

#include <QMetaObject>
#include <QWidget>

#include <vector>

class QButtonGroup;
class QComboBox;
class QLabel;
class QRadioButton;

namespace kb {

class AppState;
class MeasurementRow;
class VideoOutputController;

// The first-run assistant's "Recording format": the codec, a sentence on what it is good
// for, resolution and frame rate, the storage an hour takes, and what this computer can
// carry: for HEVC and H.264 the measured encoder speed with its camera estimate, for
// ProRes the measured disk speed with its. Values turn orange, and the warning shows,
// while the application state's warning for that resource is up.
//
// While the step is on screen (between enter() and leave()): entering asks the encoder,
// then the disk test to measure if they have no value; a new codec asks the encoder; a
// new resolution or frame rate brings the NDI, then the DeckLink outputs in line. The
// values the step was entered with trigger nothing. "Measure" always measures.
//
// Main thread only. The state and the outputs must outlive the step.
class OnboardingFormatStep final : public QWidget {
    Q_OBJECT
public:
    OnboardingFormatStep(AppState& state, VideoOutputController& outputs, QWidget* parent = nullptr);
    ~OnboardingFormatStep() override;

    void enter();
    void leave();

    QRadioButton& codecButton(VideoCodecOption codec) const;
    QLabel& guidance() const { return *guidance_; }
    QComboBox& resolutionPicker() const { return *resolution_; }
    QComboBox& frameRatePicker() const { return *frameRate_; }
    QLabel& diskEstimate() const { return *diskEstimate_; }
    QWidget& encoderBlock() const { return *encoderBlock_; }
    MeasurementRow& encoderRow() const { return *encoderRow_; }
    QLabel& encoderEstimate() const { return *encoderEstimate_; }
    QLabel& encoderWarning() const { return *encoderWarning_; }
    QWidget& diskBlock() const { return *diskBlock_; }
    MeasurementRow& diskRow() const { return *diskRow_; }
    QLabel& diskCameraEstimate() const { return *diskCameraEstimate_; }
    QLabel& diskWarning() const { return *diskWarning_; }

private:
    QWidget* buildCodecPicker();
    QWidget* buildFormatPickers();
    QWidget* buildMeasurement(const QString& label, MeasurementRow*& row, QLabel*& estimate, QLabel*& warning);
    void connectModel();
    void showSettings();
    void codecChanged();
    void qualityChanged();

    AppState& state_;
    VideoOutputController& outputs_;
    // While entered: the handlers, and the format the outputs last followed.
    std::vector<QMetaObject::Connection> handlers_;
    RecordingQuality::ResolutionOption seenResolution_{};
    RecordingQuality::FrameRateOption seenFrameRate_{};

    QButtonGroup* codecs_ = nullptr;
    QLabel* guidance_ = nullptr;
    QComboBox* resolution_ = nullptr;
    QComboBox* frameRate_ = nullptr;
    QLabel* diskEstimate_ = nullptr;
    QWidget* encoderBlock_ = nullptr;
    MeasurementRow* encoderRow_ = nullptr;
    QLabel* encoderEstimate_ = nullptr;
    QLabel* encoderWarning_ = nullptr;
    QWidget* diskBlock_ = nullptr;
    MeasurementRow* diskRow_ = nullptr;
    QLabel* diskCameraEstimate_ = nullptr;
    QLabel* diskWarning_ = nullptr;
};

} // namespace kb
