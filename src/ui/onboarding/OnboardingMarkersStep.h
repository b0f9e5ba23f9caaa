#pragma once

#include <QUuid>
#include <QWidget>

#include <vector>

class QLineEdit;
class QVBoxLayout;

namespace kb {

class AppSettings;

// The first-run assistant's "Markers": one row per marker preset, in list order, a dot
// in its colour and its name, stored at every keystroke (an empty name too). Adding,
// removing and recolouring belong to the Markers settings tab; the rows follow such
// changes, and a name field keeps its text and cursor while it is typed in.
//
// Main thread only. The settings must outlive the step.
class OnboardingMarkersStep final : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingMarkersStep(AppSettings& settings, QWidget* parent = nullptr);

    int rowCount() const { return int(rows_.size()); }
    QLineEdit& nameField(int row) const { return *rows_[std::size_t(row)].name; }
    QWidget& dot(int row) const { return *rows_[std::size_t(row)].dot; }

private:
    struct Row {
        QUuid id;
        QWidget* widget = nullptr;
        QWidget* dot = nullptr;
        QLineEdit* name = nullptr;
    };

    void showSettings();
    Row makeRow(const QUuid& id);

    AppSettings& settings_;
    QVBoxLayout* list_ = nullptr;
    std::vector<Row> rows_;
};

} // namespace kb
