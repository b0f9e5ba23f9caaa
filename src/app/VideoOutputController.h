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
// nothing is stored, no window opens, nothing is sent), so no output is ever active. The
// outputs replace the bodies here; the application's calls, the selections and the lists
// stay as they are.
//
// The lists and the activity flags are virtual so that the views' tests can stand in for
// displays, cards and running outputs this machine does not have.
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
    ~VideoOutputController() override;

    // Keeps a weak link to the state; restores the stored output selections and opens
    // the screen outputs once they exist.
    void configure(AppState& state);
    AppState* appState() const;

    // Points the NDI output at its selected picture (the program, or a listed source), or
    // stops it when nothing valid is selected.
    virtual void reconcileNDI();
    // Starts and stops the DeckLink output pumps to match the stored selections, the
    // cards present and the sources listed.
    virtual void reconcileDeckLink();

    // The screens an output may use, by name, in the desktop's order: every connected
    // screen except the one that shows the main window (the screen of the top-level
    // window whose object name begins with "main", else the primary screen).
    virtual QStringList availableScreens() const;
    // Replaces where availableScreens() comes from (tests; null restores the desktop's).
    void setScreenListProvider(std::function<QStringList()> provider);
    // The DeckLink cards that can play out, in the device manager's order. This build
    // cannot ask a card whether it plays out, so every card present counts.
    virtual std::vector<std::shared_ptr<DLDevice>> availableDeckLinkOutputs() const;

    // Whether an output is live: some screen assignment names a connected screen (its
    // window is open); an NDI choice is set and the sender runs; some DeckLink output
    // pump has started. All false in this build. activityChanged() tells of a change.
    virtual bool hasActiveOutput() const;
    virtual bool ndiOutputActive() const;
    virtual bool deckLinkOutputActive() const;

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
    // One of the three activity flags changed.
    void activityChanged();

private:
    QPointer<QObject> appState_;
    std::function<QStringList()> screenListProvider_;
    std::map<QString, Selection> assignments_;
    std::optional<Selection> ndiSelection_;
    std::map<std::int64_t, Selection> deckLinkSelections_;
};

} // namespace kb
