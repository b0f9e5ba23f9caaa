#pragma once

#include <QLineEdit>
#include <QRect>
#include <QString>

namespace kb {

// A one-line field for a name that its owner stores as the operator types (textEdited).
// Return ends the editing; Escape ends it too and, for a field made with
// Escape::restoresText, first puts back the text the field held when the editing began,
// told through textEdited like any edit. Ending hands the keyboard to the window, so the
// window's bare keys (a digit cuts to a source) reach it again and not the field.
//
// While it is not being edited, a text too long for the field shows its start and ends
// in "…", where a plain line edit would stay scrolled to where the cursor last was; the
// editing starts again from that start. A field of a window that is not active shows what
// a field not being edited shows; the window's deactivation and a popup do not end an
// editing.
//
// Main thread only.
class NameField final : public QLineEdit {
    Q_OBJECT
public:
    enum class Escape { keepsText, restoresText };

    explicit NameField(Escape escape, QWidget* parent = nullptr);

signals:
    // The editing ended (Return, Escape, or the keyboard went elsewhere); the owner may
    // show its own name again where it did not take the text.
    void editingEnded();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // What the field shows while it is not being edited: the text, or its start and "…".
    QString shownText() const;
    // The line the text stands on, as the line edit lays it out.
    QRect textLine() const;

    const Escape escape_;
    bool editing_ = false;
    QString textBeforeEditing_;
};

} // namespace kb
