#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>

class QCheckBox;
class QLabel;

namespace kb {

class SymbolButton;

// The pieces of the guest invitation sheet (InviteGuestSheet). Main thread only.

// Gives the label's text `colour`.
void setTextColour(QLabel& label, const QColor& colour);

// A check box whose title has a second, smaller line under it in the secondary colour,
// set in under the title and wrapped.
class CaptionedToggle final : public QWidget {
    Q_OBJECT
public:
    CaptionedToggle(const QString& title, const QString& caption, QWidget* parent = nullptr);
    QCheckBox& box() const { return *box_; }

private:
    QCheckBox* box_ = nullptr;
};

// The idle-minutes stepper: its title (the pattern with the value, "After %1 min with no
// guests") and a pair of − and + buttons that step by one within a range; a value outside
// the range steps to the nearer bound. The buttons say what they would do (stepped());
// the owner stores the value and sets it back.
class MinuteStepper final : public QWidget {
    Q_OBJECT
public:
    MinuteStepper(std::int64_t minimum, std::int64_t maximum, QWidget* parent = nullptr);

    std::int64_t value() const { return value_; }
    void setValue(std::int64_t value);
    QString title() const;
    // What − and + give from the current value.
    std::int64_t valueBelow() const;
    std::int64_t valueAbove() const;
    SymbolButton& downButton() const { return *down_; }
    SymbolButton& upButton() const { return *up_; }

signals:
    void stepped(std::int64_t value);

private:
    const std::int64_t minimum_;
    const std::int64_t maximum_;
    std::int64_t value_ = 0;
    QLabel* title_ = nullptr;
    SymbolButton* down_ = nullptr;
    SymbolButton* up_ = nullptr;
};

// A thin horizontal rule in the divider colour.
class SheetDivider final : public QWidget {
    Q_OBJECT
public:
    explicit SheetDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kb
