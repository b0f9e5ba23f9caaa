#pragma once

#include <QWidget>

class QLabel;

namespace kb {

class SymbolButton;

// A number of seconds with − and + buttons: the value's whole part as "%1 s" in
// monospaced digits, right-aligned in at least 44 pixels, then the buttons. Each press
// steps by 5 within 1…300 from the value as it is (12.5 steps to 17.5 or 7.5; a value
// below 1 or above 300 steps into the range); a button that can do nothing is off. A
// press only emits stepped() with the new value; the owner stores it and sets it back.
//
// Main thread only.
class SecondsStepper final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinimum = 1;
    static constexpr double kMaximum = 300;
    static constexpr double kStep = 5;
    static constexpr int kMinimumValueWidth = 44;

    explicit SecondsStepper(QWidget* parent = nullptr);

    double value() const { return value_; }
    void setValue(double seconds);
    QString text() const;
    // What − and + give from the current value.
    double valueBelow() const;
    double valueAbove() const;

    QLabel& valueLabel() const { return *label_; }
    SymbolButton& downButton() const { return *down_; }
    SymbolButton& upButton() const { return *up_; }

signals:
    void stepped(double seconds);

private:
    double value_ = kMinimum;
    QLabel* label_ = nullptr;
    SymbolButton* down_ = nullptr;
    SymbolButton* up_ = nullptr;
};

} // namespace kb
