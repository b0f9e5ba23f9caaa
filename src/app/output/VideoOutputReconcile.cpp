// The output controller's reconciliations: screens, the NDI stream and the DeckLink cards
// brought in line with the selections.

#include "app/output/DeckLinkFramePump.h"
#include "app/output/NDIFramePump.h"
#include "app/output/OutputWindow.h"
#include "app/output/ScreenKeys.h"
#include "app/output/ScreenProvider.h"
#include "app/output/VideoOutputController.h"
#include "app/sources/ManagedVideoSource.h"
#include "app/sources/VideoRouter.h"
#include "app/state/AppSettings.h"
#include "app/state/AppState.h"
#include "capture/video/decklink/DLDevice.h"
#include "capture/video/decklink/DLDeviceManager.h"
#include "log/Log.h"

namespace kb {

std::shared_ptr<FrameStore> VideoOutputController::storeFor(const Selection& selection) const
{
    const AppState* state = appState();
    if (!state)
        return nullptr;
    if (selection.kind == Selection::Kind::program)
        return state->router().programFrameStore();
    // Looked up by id on each call, so a source that was removed and later returns under the same
    // id is found again without touching the selection.
    for (const auto& source : state->sources()) {
        if (source->id() == selection.sourceID)
            return source->frameStore();
    }
    return nullptr;
}

void VideoOutputController::reconcileWindows()
{
    const std::vector<ScreenInfo> screens = screens_->screens();
    const QStringList keys = screenKeys(screens);
    // Screens and keys match by position. The keys are unique, so emplace drops none of them.
    std::map<QString, QRect> connected;
    std::optional<QString> mainScreen;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        connected.emplace(keys[qsizetype(i)], screens[i].geometry);
        if (screens[i].showsMainWindow)
            mainScreen = keys[qsizetype(i)];
    }

    // Windows that no longer belong go first: their screen left, their assignment was cleared, or
    // the main window moved onto their screen. When no screen is marked as main, the empty
    // optional equals no key and that last test excludes nothing.
    for (auto it = windows_.begin(); it != windows_.end();) {
        const bool keep = connected.count(it->first) && assignments_.count(it->first) && it->first != mainScreen;
        if (keep) {
            ++it;
            continue;
        }
        it->second->hide();
        it = windows_.erase(it);
    }

    // An assignment to an absent screen is passed over but stays in the table, so the window opens
    // again at the pass that follows the screen's return.
    for (const auto& [name, selection] : assignments_) {
        const auto screen = connected.find(name);
        // Never over the main window, even when its screen is the one assigned.
        if (screen == connected.end() || name == mainScreen || !windowFactory_)
            continue;
        // The lookup inserts an empty pointer for a new screen, which is then filled. An existing
        // window is reused and merely given its current store and geometry, which is how it
        // follows a screen that changed size. A source that is gone gives a null store, so the
        // window stays open in black.
        auto& window = windows_[name];
        if (!window)
            window = windowFactory_->createWindow(name);
        window->setStore(storeFor(selection));
        window->showOn(screen->second);
    }
    updateActivity();
}

void VideoOutputController::reconcileNDI()
{
    const AppState* state = appState();
    if (!state)
        return;
    const RecordingQuality& quality = state->settings().quality();
    // No selection and a selection whose source is gone both give null here, and both stop the
    // stream. The selection itself is kept.
    std::shared_ptr<FrameStore> store = ndiSelection_ ? storeFor(*ndiSelection_) : nullptr;
    if (store)
        // "Auto" sends pictures at their own size.
        ndiPump_->run(std::move(store), RecordingQuality::encoderRate(quality.frameRate),
                      RecordingQuality::fixedSize(quality.resolution));
    else
        ndiPump_->stop();
    updateActivity();
}

void VideoOutputController::reconcileDeckLink()
{
    const AppState* state = appState();
    if (!state)
        return;
    const RecordingQuality& quality = state->settings().quality();
    // "Auto" plays out 1080 lines.
    const auto [width, height] = RecordingQuality::estimateSize(quality.resolution);
    const double fps = RecordingQuality::encoderRate(quality.frameRate);

    std::map<std::int64_t, std::shared_ptr<DLDevice>> present;
    for (const auto& device : state->deckLinkManager().devices())
        present.emplace(device->persistentID(), device); // a shared id: the first card wins

    // Stops and removes a card's pump and tells whether there was one, so that the caller can log
    // a pause once and not at every pass.
    const auto drop = [this](std::int64_t id) {
        const auto found = deckLinkPumps_.find(id);
        if (found == deckLinkPumps_.end())
            return false;
        found->second->stop();
        deckLinkPumps_.erase(found);
        return true;
    };

    // First pass: removes pumps whose selection was cleared or whose card is absent. The device
    // comparison is by object, not by id.
    for (auto it = deckLinkPumps_.begin(); it != deckLinkPumps_.end();) {
        const auto device = present.find(it->first);
        // A card replaced by a new object (it left and came back) gets a new pump.
        const bool keep = deckLinkSelections_.count(it->first) && device != present.end()
            && device->second == it->second->device();
        if (keep) {
            ++it;
            continue;
        }
        it->second->stop();
        it = deckLinkPumps_.erase(it);
    }

    for (const auto& [id, selection] : deckLinkSelections_) {
        const auto device = present.find(id);
        if (device == present.end())
            continue;
        // A capturing card loses its pump but keeps its selection, so a later pass that finds the
        // capture ended starts the output again.
        if (device->second->captureActive()) {
            if (drop(id))
                qCInfo(Log::video, "DeckLink-output på %s sat på pause \u2013 enheden bruges som input",
                       qUtf8Printable(device->second->displayName()));
            continue;
        }
        std::shared_ptr<FrameStore> store = storeFor(selection);
        if (!store) {
            drop(id);
            continue;
        }
        // A running pump is kept and handed the current store, rate and size. The pump stays in
        // the table whatever comes of run(), and deckLinkError() looks there for a failure text.
        auto& pump = deckLinkPumps_[id];
        if (!pump)
            pump = std::make_shared<DeckLinkFramePump>(device->second);
        pump->run(std::move(store), fps, width, height);
    }
    updateActivity();
}

} // namespace kb
