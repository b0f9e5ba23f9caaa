#pragma once

#include "capture/video/FrameStore.h"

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
#include <utility>
#include <vector>

namespace kb {

class AppState;
class DLDevice;
class DeckLinkFramePump;
class NDIFramePump;
class NDIRuntime;
class OutputWindow;
class OutputWindowFactory;
class ScreenProvider;

// The program and source outputs to screens, one NDI stream ("Program") and DeckLink
// cards: what each output shows, kept in the settings store and restored at start-up, and
// the real outputs reconciled with it whenever selections, sources, cards, screens or the
// recording quality change.
//
// Selections outlive their targets: an unplugged screen, an absent card or a removed
// source keeps its selection, which takes effect again when the target returns. Screens
// come from a ScreenProvider and windows from an OutputWindowFactory that the shell
// installs (without one, assignments are kept and no window opens). The NDI stream and
// the cards are fed by frame pumps on threads of their own.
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

    // Settings keys.
    static constexpr const char* kAssignmentsKey = "videoOutputAssignments";
    static constexpr const char* kNDIKey = "videoOutputNDI";
    static constexpr const char* kDeckLinkKey = "videoOutputDeckLink";

    // The NDI pump goes over the process's runtime, or over `ndiRuntime` (tests; it must
    // outlive the controller).
    explicit VideoOutputController(QObject* parent = nullptr, NDIRuntime* ndiRuntime = nullptr);
    ~VideoOutputController() override;

    // Keeps a weak link to the state; restores the stored output selections and opens
    // what they call for.
    void configure(AppState& state);
    AppState* appState() const;

    // "program" (exactly) or a UUID in either case; anything else gives none.
    static std::optional<Selection> selectionFromRaw(const QString& text);
    // "program", or the UUID in upper case without braces.
    static QString rawText(const Selection& selection);

    // Opens, moves and hides the screen windows to match the assignments and screens.
    void reconcileWindows();
    // Points the NDI output at its selected picture (the program, or a listed source), or
    // stops it when nothing valid is selected.
    virtual void reconcileNDI();
    // Starts and stops the DeckLink output pumps to match the stored selections, the
    // cards present and the sources listed. A card that captures has its output paused.
    virtual void reconcileDeckLink();

    // The screens (null: the desktop's) and the window maker (non-owning; null: no
    // windows). Both reconcile the windows.
    void setScreenProvider(std::unique_ptr<ScreenProvider> provider);
    ScreenProvider& screenProvider() const { return *screens_; }
    void setWindowFactory(OutputWindowFactory* factory);

    // The screens an output may use, by key (ScreenKeys: the name, made unique where two
    // screens share it), in the desktop's order: every connected screen except the one
    // that shows the main window.
    virtual QStringList availableScreens() const;
    // Replaces where availableScreens() comes from (tests; null restores the provider's).
    void setScreenListProvider(std::function<QStringList()> provider);
    // The DeckLink cards that can play out, in the device manager's order.
    virtual std::vector<std::shared_ptr<DLDevice>> availableDeckLinkOutputs() const;

    // Whether an output is live: some screen assignment names a connected screen; an NDI
    // choice is set and the sender runs; some DeckLink output pump has started.
    // activityChanged() tells of a change.
    virtual bool hasActiveOutput() const;
    virtual bool ndiOutputActive() const;
    virtual bool deckLinkOutputActive() const;
    // The failure text of a DeckLink output that could not start, if any.
    std::optional<QString> deckLinkError() const;

    // Screen key → selection; a missing entry means off.
    const std::map<QString, Selection>& assignments() const { return assignments_; }
    std::optional<Selection> selection(const QString& screen) const;
    const std::optional<Selection>& ndiSelection() const { return ndiSelection_; }
    // DeckLink persistent id → selection; a missing entry means off.
    const std::map<std::int64_t, Selection>& deckLinkSelections() const { return deckLinkSelections_; }
    std::optional<Selection> deckLinkSelection(const DLDevice& device) const;

    // Set what the output shows (none: off), store the choice and reconcile that output.
    void assign(const std::optional<Selection>& selection, const QString& screen);
    void assignNDI(const std::optional<Selection>& selection);
    void assignDeckLink(const std::optional<Selection>& selection, const DLDevice& device);

    // The running parts, for the views' and tests' inspection.
    const NDIFramePump& ndiPump() const { return *ndiPump_; }
    const std::map<std::int64_t, std::shared_ptr<DeckLinkFramePump>>& deckLinkPumps() const { return deckLinkPumps_; }
    // The open window of a screen, or null.
    OutputWindow* window(const QString& screen) const;

    // The store a selection shows now: the program store, a listed source's store, or
    // null (no state, or the source is gone).
    std::shared_ptr<FrameStore> storeFor(const Selection& selection) const;

signals:
    // Any of the three selection tables changed.
    void selectionsChanged();
    // One of the three activity flags changed.
    void activityChanged();
    // deckLinkError() changed (a DeckLink output failed to start, or no longer fails).
    void deckLinkErrorChanged();

private:
    void restore();
    void persistAssignments();
    void persistDeckLink();
    void updateActivity();

    QPointer<QObject> appState_;
    std::unique_ptr<ScreenProvider> screens_;
    OutputWindowFactory* windowFactory_ = nullptr;
    std::function<QStringList()> screenListProvider_;
    std::map<QString, Selection> assignments_;
    std::map<QString, std::unique_ptr<OutputWindow>> windows_;
    std::optional<Selection> ndiSelection_;
    std::map<std::int64_t, Selection> deckLinkSelections_;
    std::unique_ptr<NDIFramePump> ndiPump_;
    std::map<std::int64_t, std::shared_ptr<DeckLinkFramePump>> deckLinkPumps_;
    bool lastActive_[3] = {false, false, false};
    std::optional<QString> lastDeckLinkError_;
};

} // namespace kb
