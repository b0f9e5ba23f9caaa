#pragma once

#include <QWidget>

class QComboBox;
class QLabel;

namespace kb {

class AppState;

// The output bar across the foot of the mixer rail, 28 pixels high: "OUTPUT", the
// monitor output picker ("Monitoring: off", then the output devices, each standing for
// its UID), and the input the audio engine has open ("–" when none).
//
// A stored monitor device that is not listed (unplugged since) matches no choice: the
// picker then shows none and the choice is kept until the operator picks another.
//
// Main thread only; the state must outlive the bar.
class OutputSettingsView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 28;
    static constexpr int kSidePadding = 10;
    static constexpr int kSpacing = 8;
    static constexpr int kPickerMaximumWidth = 160;

    explicit OutputSettingsView(AppState& state, QWidget* parent = nullptr);

    QComboBox& picker() const { return *picker_; }
    QLabel& activeInput() const { return *input_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshChoices();
    void refreshInput();

    AppState& state_;
    QComboBox* picker_ = nullptr;
    QLabel* input_ = nullptr;
};

} // namespace kb
