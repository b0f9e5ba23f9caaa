#pragma once

#include "project/MarkerDefinition.h"

#include <QUuid>
#include <QWidget>

class QComboBox;
class QLineEdit;

namespace kb {

class SymbolButton;

// One marker preset in the Markers settings tab, left to right: the colour picker
// ("Green" … "Orange", 90 pixels), a 10 × 10 dot in that colour, the name field and the
// remove button ("minus.circle"). The row belongs to one preset id for its whole life;
// the tab updates it in place, so a name field keeps the focus while it is typed in.
// The controls only announce what the operator did.
//
// Main thread only.
class MarkerRow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColorPickerWidth = 90;
    static constexpr int kDotSize = 10;

    explicit MarkerRow(const QUuid& id, QWidget* parent = nullptr);

    const QUuid& id() const { return id_; }
    // Shows the preset; the name field keeps its text while it has the focus.
    void show(const MarkerDefinition& definition, bool removable);

    QComboBox& colorPicker() const { return *color_; }
    QWidget& dot() const { return *dot_; }
    QLineEdit& nameField() const { return *name_; }
    SymbolButton& removeButton() const { return *remove_; }
    MarkerColor shownColor() const { return shownColor_; }

signals:
    void colorChosen(const QUuid& id, MarkerColor color);
    void nameEdited(const QUuid& id, const QString& name);
    void removeRequested(const QUuid& id);

private:
    const QUuid id_;
    MarkerColor shownColor_ = MarkerColor::green;
    QComboBox* color_ = nullptr;
    QWidget* dot_ = nullptr;
    QLineEdit* name_ = nullptr;
    SymbolButton* remove_ = nullptr;
};

} // namespace kb
