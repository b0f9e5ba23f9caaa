#pragma once

#include <QWidget>

#include <memory>

class QCheckBox;
class QFormLayout;
class QLabel;
class QPushButton;

namespace kb {

class AppState;
class AudioSendRows;

// The Audio tab of the settings window: "Devices" (every input device with its CLOCK
// MASTER and ACTIVE badges and its channels and rate, the active input, "Restart Audio
// Engine"), then the three sends: "Monitoring (producer playback)", "Remote guest
// output" and "Soundboard" (with the multiviewer's soundboard tile switch).
//
// It shows the engine's lists as they were at its last device refresh (the window
// refreshes them each time it opens) and follows every change; it edits the engine's
// send settings and the tile setting directly. Loading the controls writes nothing.
//
// Main thread only. The state must outlive the tab.
class AudioSettingsTab final : public QWidget {
    Q_OBJECT
public:
    explicit AudioSettingsTab(AppState& state, QWidget* parent = nullptr);
    ~AudioSettingsTab() override;

    // One row per input device, in list order: its name, and its value as shown
    // ("CLOCK MASTER ACTIVE 2 channels · 48000 Hz").
    QFormLayout& deviceRows() const { return *devices_; }
    QLabel& activeInput() const { return *activeInput_; }
    QPushButton& restartButton() const { return *restart_; }
    AudioSendRows& monitorRows() const { return *monitor_; }
    AudioSendRows& callRows() const { return *call_; }
    AudioSendRows& soundboardRows() const { return *soundboard_; }
    QCheckBox& soundboardTileToggle() const { return *tile_; }

private:
    void buildDevices(QWidget& column);
    void showDevices();
    void showSends();
    void showRecording();

    AppState& state_;
    QFormLayout* devices_ = nullptr;
    QLabel* activeInput_ = nullptr;
    QPushButton* restart_ = nullptr;
    QCheckBox* tile_ = nullptr;
    std::unique_ptr<AudioSendRows> monitor_;
    std::unique_ptr<AudioSendRows> call_;
    std::unique_ptr<AudioSendRows> soundboard_;
};

} // namespace kb
