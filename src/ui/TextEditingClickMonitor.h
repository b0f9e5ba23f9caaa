#pragma once

#include <QObject>

namespace kb {

// Ends the editing of a single-line text field when the operator clicks anywhere outside
// it, also on surfaces that take no focus (a click on a picture or on empty space would
// otherwise leave the caret in the field, and typed keys would go there instead of the
// studio's shortcuts). It only observes: every click still reaches what it hits, so a
// click on a button both ends the edit and presses the button; a click inside the field
// keeps the caret.
//
// Install it on the application object. Main thread only.
class TextEditingClickMonitor final : public QObject {
    Q_OBJECT
public:
    explicit TextEditingClickMonitor(QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace kb
