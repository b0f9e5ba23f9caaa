#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kb {

class AppState;
class DLDevice;

// The program and source outputs to screens, NDI receivers and DeckLink cards.
//
// The outputs are not part of this build: configure() only keeps the link to the state,
// the reconcile calls, which the source operations make after every add and remove, have
// nothing to start or stop, and the assign calls only remember the selections (in memory:
// nothing is stored, no window opens, nothing is sent). The outputs replace the bodies
// here; the application's calls, the selections and the lists stay as they are.
//
// Main thread only.
class VideoOutputController : public QObject {
    Q_OBJECT
public:
    // What an output shows: the program, or one source by id. No selection (an empty
    // optional) means the output is off.
    struct Selection {
        enum class Kind { program, source };
        Kind kind = Kind::program;
        QUuid sourceID; // only for Kind::source

        static Selection program() { return {}; }
        static Selection source(const QUuid& id) { return {Kind::source, id}; }
        bool operator==(const Selection& other) const
        {
            return kind == other.kind && (kind == Kind::program || sourceID == other.sourceID);
        }
    };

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

    // The screens an output may use, by name, in the desktop's order: every connected
    // screen except the one that shows the main window (the screen of the top-level
    // window whose object name begins with "main", else the primary screen).
    QStringList availableScreens() const;
    // Replaces where availableScreens() comes from (tests; null restores the desktop's).
    void setScreenListProvider(std::function<QStringList()> provider);
    // The DeckLink cards that can play out, in the device manager's order. This build
    // cannot ask a card whether it plays out, so every card present counts.
    std::vector<std::shared_ptr<DLDevice>> availableDeckLinkOutputs() const;

    // Screen name → selection; a missing entry means off.
    const std::map<QString, Selection>& assignments() const { return assignments_; }
    std::optional<Selection> selection(const QString& screen) const;
    const std::optional<Selection>& ndiSelection() const { return ndiSelection_; }
    // DeckLink persistent id → selection; a missing entry means off.
    const std::map<std::int64_t, Selection>& deckLinkSelections() const { return deckLinkSelections_; }
    std::optional<Selection> deckLinkSelection(const DLDevice& device) const;

    // Set what the output shows (none: off). No result, no failure.
    void assign(const std::optional<Selection>& selection, const QString& screen);
    void assignNDI(const std::optional<Selection>& selection);
    void assignDeckLink(const std::optional<Selection>& selection, const DLDevice& device);

signals:
    // Any of the three selection tables changed.
    void selectionsChanged();

private:
    QPointer<QObject> appState_;
    std::function<QStringList()> screenListProvider_;
    std::map<QString, Selection> assignments_;
    std::optional<Selection> ndiSelection_;
    std::map<std::int64_t, Selection> deckLinkSelections_;
};

} // namespace kb
