#pragma once

#include "recording/RecordingQuality.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kb {

class AppState;
class BitrateField;
class MeasurementRow;
class UiPrompts;
class VideoOutputController;

// The Recording tab of the settings window: "General" (interface language, remote
// guests), "Format" (codec, resolution, frame rate and, for HEVC and H.264, the bit rate
// with the measured encoder speed and its warning), "NLE project files" and "Storage"
// (the recording folder with its chooser, the disk estimate, the measured disk speed and
// its warning or error).
//
// Every control edits the settings at once and shows them as they change, from here or
// elsewhere; a text field being typed in is left alone. Changes of the codec start an
// encoder measurement when the codec has none (never during a recording); changes of the
// resolution or frame rate bring the NDI and then the DeckLink outputs in line. Neither
// runs for the values the tab opened with.
//
// Main thread only. The state, the outputs and the prompts must outlive the tab.
class RecordingSettingsTab final : public QWidget {
    Q_OBJECT
public:
    RecordingSettingsTab(AppState& state, UiPrompts& prompts, QWidget* parent = nullptr);
    RecordingSettingsTab(AppState& state, VideoOutputController& outputs, UiPrompts& prompts,
                         QWidget* parent = nullptr);
    ~RecordingSettingsTab() override;

    // The folder chooser ("Choose Recording Folder"): a chosen folder is stored as its
    // absolute path and its volume measured when it has no result yet; a cancel changes
    // nothing.
    void chooseFolder();
    // "~16.2 GB/time ved 2 kilder + program" for the current settings and sources.
    QString diskEstimateText() const;

    // Whether the form row holding `field` shows.
    bool isRowShown(const QWidget& field) const;

    QComboBox& languagePicker() const { return *language_; }
    QCheckBox& callToggle() const { return *call_; }
    QComboBox& codecPicker() const { return *codec_; }
    QComboBox& resolutionPicker() const { return *resolution_; }
    QComboBox& frameRatePicker() const { return *frameRate_; }
    QToolButton& bitrateButton(RecordingQuality::BitratePreset preset) const;
    BitrateField& kbitField() const { return *kbit_; }
    QLabel& bitrateCaption() const { return *bitrateCaption_; }
    MeasurementRow& encoderRow() const { return *encoderRow_; }
    QLabel& encoderWarning() const { return *encoderWarning_; }
    QLabel& proResCaption() const { return *proResCaption_; }
    QCheckBox& projectToggle(int index) const { return *projects_[std::size_t(index)]; }
    QLineEdit& folderField() const { return *folder_; }
    QPushButton& chooseButton() const { return *choose_; }
    QLabel& folderProblem() const { return *folderProblem_; }
    QLabel& diskEstimate() const { return *diskEstimate_; }
    MeasurementRow& diskRow() const { return *diskRow_; }
    QLabel& diskWarning() const { return *diskWarning_; }
    QLabel& diskError() const { return *diskError_; }

private:
    void buildGeneral(QWidget& column);
    void buildFormat(QWidget& column);
    void buildProjects(QWidget& column);
    void buildStorage(QWidget& column);
    void connectModel();

    void showGeneral();
    void showFormat();
    void showProjects();
    void showStorage();
    void showRow(QFormLayout& form, QWidget& field, bool shown);

    void choosePreset(RecordingQuality::BitratePreset preset);
    void codecChanged();
    void qualityChanged();

    AppState& state_;
    VideoOutputController& outputs_;
    UiPrompts& prompts_;
    // The format the output reconciliation last saw.
    RecordingQuality::ResolutionOption shownResolution_;
    RecordingQuality::FrameRateOption shownFrameRate_;

    QFormLayout* formatForm_ = nullptr;
    QFormLayout* storageForm_ = nullptr;
    QComboBox* language_ = nullptr;
    QCheckBox* call_ = nullptr;
    QComboBox* codec_ = nullptr;
    QComboBox* resolution_ = nullptr;
    QComboBox* frameRate_ = nullptr;
    QWidget* bitrateButtons_ = nullptr;
    std::array<QToolButton*, 4> presets_{};
    BitrateField* kbit_ = nullptr;
    QLabel* bitrateCaption_ = nullptr;
    MeasurementRow* encoderRow_ = nullptr;
    QLabel* encoderWarning_ = nullptr;
    QLabel* proResCaption_ = nullptr;
    std::array<QCheckBox*, 4> projects_{};
    QWidget* folderRow_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QPushButton* choose_ = nullptr;
    QLabel* folderProblem_ = nullptr;
    QLabel* diskEstimate_ = nullptr;
    MeasurementRow* diskRow_ = nullptr;
    QLabel* diskWarning_ = nullptr;
    QLabel* diskError_ = nullptr;
};

} // namespace kb
