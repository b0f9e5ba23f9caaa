#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kb {

// The status of a speed test and its "Measure Again" button, 8 pixels apart: while the
// test runs a small busy bar and "Measuring…", else the result (orange when its warning
// is up) or "Not measured", in the secondary colour. The owner says what to show and
// when the button is off; a click only emits measureRequested().
//
// Main thread only.
class MeasurementRow final : public QWidget {
    Q_OBJECT
public:
    explicit MeasurementRow(QWidget* parent = nullptr);

    // `result`: the measured value as shown, none when there is none.
    void showState(bool measuring, const std::optional<QString>& result, bool warned);
    void setButtonEnabled(bool enabled);

    QLabel& status() const { return *status_; }
    QProgressBar& spinner() const { return *spinner_; }
    QPushButton& button() const { return *button_; }

signals:
    void measureRequested();

private:
    QProgressBar* spinner_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* button_ = nullptr;
};

} // namespace kb
