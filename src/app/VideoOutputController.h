#pragma once

#include <QObject>
#include <QPointer>

namespace kb {

class AppState;

// The program and source outputs to screens, NDI receivers and DeckLink cards.
//
// The outputs are not part of this build: configure() only keeps the link to the state,
// and the reconcile calls, which the source operations make after every add and remove,
// have nothing to start or stop. The outputs replace the bodies here; the application's
// calls stay as they are.
//
// Main thread only.
class VideoOutputController : public QObject {
    Q_OBJECT
public:
    explicit VideoOutputController(QObject* parent = nullptr);

    // Keeps a weak link to the state; restores the stored output selections and opens
    // the screen outputs once they exist.
    void configure(AppState& state);
    AppState* appState() const;

    // Points the NDI output at its selected picture (the program, or a listed source), or
    // stops it when nothing valid is selected.
    void reconcileNDI();
    // Starts and stops the DeckLink output pumps to match the stored selections, the
    // cards present and the sources listed.
    void reconcileDeckLink();

private:
    QPointer<QObject> appState_;
};

} // namespace kb
