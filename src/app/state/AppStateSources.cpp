// The source set of the application state: rebuild, adds, remove, reload, rename, move,
// the remembered DeckLink order and user-given names, the program fallback, and the call
// guests as sources.

#include "app/state/AppState.h"

#include "app/output/VideoOutputController.h"
#include "app/sources/DeckLinkOrder.h"
#include "app/sources/VideoRouter.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/video/CameraSource.h"
#include "capture/video/CaptureDeviceProvider.h"
#include "capture/video/ImageStillSource.h"
#include "capture/video/TestPatternSource.h"
#include "capture/video/decklink/DeckLinkSource.h"
#include "capture/video/ndi/NDISource.h"
#include "log/Log.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"

#include <algorithm>

namespace kb {
namespace {

constexpr int kImageWidth = 1280;
constexpr int kImageHeight = 720;
constexpr int kDemoWidth = 1280;
constexpr int kDemoHeight = 720;
constexpr double kDemoFPS = 25;

// Null for a source of another kind, so callers use the result both as the test and as the access.
// The pointer does not own: it is good only while the managed source keeps its source.
const DeckLinkSource* asDeckLink(const ManagedVideoSource& managed)
{
    return dynamic_cast<const DeckLinkSource*>(managed.source().get());
}

} // namespace

// Null when no source in the list has the id. Callers lean on that both to ignore stale ids and to
// ask whether a source is still listed.
std::shared_ptr<ManagedVideoSource> AppState::source(const QUuid& id) const
{
    const auto found =
        std::find_if(sources_.begin(), sources_.end(), [&](const auto& managed) { return managed->id() == id; });
    return found == sources_.end() ? nullptr : *found;
}

// Callers prepare a changed copy and hand it over whole, so a listener of sourcesChanged finds the
// finished list in sources_ and not a half-edited one.
void AppState::setSources(std::vector<std::shared_ptr<ManagedVideoSource>> sources)
{
    sources_ = std::move(sources);
    emit sourcesChanged();
}

// The key under which a user-given name is stored. It is built from what identifies the device and
// not from the managed source's id, so a source added again for the same device finds its name.
// The prefix keeps kinds apart: test pattern 2 gives "test:2", which no camera key can equal.
QString AppState::sourceKey(const VideoSource& source)
{
    if (const auto* deckLink = dynamic_cast<const DeckLinkSource*>(&source))
        return QStringLiteral("decklink:%1").arg(deckLink->device()->persistentID());
    if (const auto* camera = dynamic_cast<const CameraSource*>(&source))
        return QStringLiteral("camera:") + camera->deviceInfo().uniqueID;
    if (const auto* ndi = dynamic_cast<const NDISource*>(&source))
        return QStringLiteral("ndi:") + ndi->sourceName();
    if (const auto* pattern = dynamic_cast<const TestPatternSource*>(&source))
        return QStringLiteral("test:%1").arg(pattern->sourceNumber());
    // Sources of other kinds have just their display name to go by, so two that share it also
    // share one stored name.
    return QStringLiteral("other:") + source.displayName();
}

std::map<QString, QString> AppState::sourceCustomNames() const
{
    // Anything but a dictionary of texts reads as no names at all.
    std::map<QString, QString> names;
    const auto stored = defaults_.value(QString::fromLatin1(kSourceCustomNamesKey));
    if (!stored || !stored->is_object())
        return names;
    for (const auto& [key, value] : stored->items()) {
        if (!value.is_string())
            return {};
        names[QString::fromStdString(key)] = QString::fromStdString(value.get<std::string>());
    }
    return names;
}

// Registers, names, lists and starts a source, in that order: listeners of the list change already
// see its stored name, and its frame store is known to the router before the start. It does not
// look at the recorder; callers that must not change the list during a recording check first,
// while a call guest may come in at any time.
void AppState::add(const std::shared_ptr<VideoSource>& source, std::optional<std::int64_t> position)
{
    auto managed = ManagedVideoSource::create(source);
    managed->setRouter(router_);
    router_->registerSource(managed->id(), managed->frameStore());

    const auto names = sourceCustomNames();
    const auto stored = names.find(sourceKey(*source));
    if (stored != names.end() && !stored->second.isEmpty())
        managed->setName(stored->second);

    auto list = sources_;
    // A missing, negative or too large position appends. With three sources, 1 makes the new one
    // second, 3 puts it at the end through insert, and 4 falls back to push_back.
    if (!position || *position < 0 || std::size_t(*position) > list.size())
        list.push_back(managed);
    else
        list.insert(list.begin() + std::ptrdiff_t(*position), managed);
    setSources(std::move(list));

    managed->start();
    // The outputs are matched after the source is listed and started, and removeSource does the
    // same after taking one away.
    videoOutputs_->reconcileNDI();
    videoOutputs_->reconcileDeckLink();
}

// A program source that is still listed is left alone. An unset id, or one whose source has gone,
// is replaced by the first source, or by none when the list is empty.
void AppState::ensureProgramSource()
{
    if (programSourceID_ && source(*programSourceID_))
        return;
    setProgramSourceID(sources_.empty() ? std::nullopt : std::optional<QUuid>(sources_.front()->id()));
}

// Leaves the list itself to the caller. The store is cleared after the stop, since a frame
// delivered before the source stopped would otherwise stay in it.
void AppState::stopAndUnregister(ManagedVideoSource& managed)
{
    managed.setPlaceholderPump(false);
    managed.source()->stop();
    managed.frameStore()->clear();
    router_->unregister(managed.id());
}

void AppState::rebuildSources()
{
    rebuildSourceList(DemoFill::whenEmpty);
}

// Brings the list in line with the connected cards in fixed steps: drop sources whose card has
// gone, add saved cards that are present, restore the saved order, fill with demo sources if
// asked, then settle the program source. Cameras, NDI, images and guests pass through untouched.
// Nothing happens during a recording, so a card change then needs another call afterwards.
void AppState::rebuildSourceList(DemoFill demoFill)
{
    if (recorder_->isRecording())
        return;
    const auto cards = deckLink_.devices();
    // Compares device objects, not persistent ids. A card that returns as a new object counts as
    // gone here, and the loop over the saved ids below then builds a fresh source for it.
    const auto present = [&](const DLDevice* device) {
        return std::any_of(cards.begin(), cards.end(), [&](const auto& card) { return card.get() == device; });
    };

    std::vector<std::shared_ptr<ManagedVideoSource>> kept;
    bool removed = false;
    for (const auto& managed : sources_) {
        const DeckLinkSource* deckLink = asDeckLink(*managed);
        if (deckLink && !present(deckLink->device().get())) {
            // The saved ids are not edited here, unlike in removeSource, so an unplugged card gets
            // its source back when it returns.
            stopAndUnregister(*managed);
            removed = true;
        } else {
            kept.push_back(managed);
        }
    }
    if (removed)
        setSources(std::move(kept));

    // Collected after the removal, so a card whose old source was just dropped does not count as
    // listed and can be added again.
    std::set<std::int64_t> listed;
    for (const auto& managed : sources_) {
        if (const DeckLinkSource* deckLink = asDeckLink(*managed))
            listed.insert(deckLink->device()->persistentID());
    }
    for (const std::int64_t id : settings_->deckLinkSourceIDs()) {
        // An id saved twice still gets one source.
        if (id == 0 || listed.contains(id))
            continue;
        const auto card =
            std::find_if(cards.begin(), cards.end(), [&](const auto& c) { return c->persistentID() == id; });
        if (card == cards.end())
            continue; // absent now; stays saved
        listed.insert(id);
        add(std::make_shared<DeckLinkSource>(*card), std::nullopt);
    }
    // Has to follow the adds, because add appends: a card that came back would otherwise stay last
    // whatever its saved place.
    enforceDeckLinkOrder();
    setDeckLinkStatus(deckLink_.statusDescription());

    // No demo sources beside any card, chosen or not: until discovery has reported the
    // cards present at the start, an empty card list proves nothing (the notice of their
    // arrival rebuilds again).
    if (demoFill == DemoFill::whenEmpty && sources_.empty() && settings_->useDemoSources() && cards.empty()
        && deckLink_.hasReportedFirstList()) {
        addTestPatternSource(kDemoWidth, kDemoHeight, kDemoFPS);
        addTestPatternSource(kDemoWidth, kDemoHeight, kDemoFPS);
        if (const auto camera = defaultCamera())
            addCameraSource(*camera);
    }
    // The add methods choose a program source only when no id is set. An id left behind by a card
    // dropped above is still set, so it is caught here.
    ensureProgramSource();
}

// The counter goes up before use and does not go down when a pattern is removed. The number is
// also part of the name key, so a stored name follows the number.
void AppState::addTestPatternSource(int width, int height, double fps)
{
    if (recorder_->isRecording())
        return;
    ++testPatternCounter_;
    add(std::make_shared<TestPatternSource>(testPatternCounter_, width, height, fps), std::nullopt);
    if (!programSourceID_)
        ensureProgramSource();
}

void AppState::addCameraSource(const CaptureDeviceInfo& camera)
{
    if (recorder_->isRecording())
        return;
    auto device = cameras_->makeDevice(camera);
    // A camera that can no longer be opened as a device adds nothing, without a message to the
    // caller.
    if (!device)
        return;
    add(std::make_shared<CameraSource>(std::move(device)), std::nullopt);
    if (!programSourceID_)
        ensureProgramSource();
}

void AppState::addNDISource(const QString& name)
{
    if (recorder_->isRecording())
        return;
    auto ndi = std::make_shared<NDISource>(name);
    // Set before add, because add starts the source.
    ndi->setAudioEngine(audioEngine_.get());
    add(ndi, std::nullopt);
    if (!programSourceID_)
        ensureProgramSource();
}

// Adds the card now and remembers it for later rebuilds. An id that is already saved keeps its
// place in the saved order, and a card with id 0 is listed but not remembered.
void AppState::addDeckLinkSource(const std::shared_ptr<DLDevice>& device)
{
    if (recorder_->isRecording() || !device)
        return;
    add(std::make_shared<DeckLinkSource>(device), std::nullopt);
    const std::int64_t id = device->persistentID();
    const auto& saved = settings_->deckLinkSourceIDs();
    if (id != 0 && std::find(saved.begin(), saved.end(), id) == saved.end())
        settings_->editDeckLinkSourceIDs([id](std::vector<std::int64_t>& ids) { ids.push_back(id); });
    if (!programSourceID_)
        ensureProgramSource();
}

// Decodes on a background queue and adds the picture back on the state's own thread. A refusal at
// the start calls done before this method returns; otherwise done comes later, with false when
// decoding failed or a recording had begun meanwhile.
void AppState::addImageSource(const QString& path, std::function<void(bool added)> done)
{
    if (recorder_->isRecording()) {
        if (done)
            done(false);
        return;
    }
    // Created at the first image. Being serial, it decodes one picture at a time in the order
    // asked for.
    if (!imageDecoding_)
        imageDecoding_ = std::make_unique<SerialQueue>("imagestill.decode", SerialQueue::Priority::utility);
    // Mutable so that the callback and its captures can be moved on into the inner lambda;
    // captures of a const lambda would be copied.
    imageDecoding_->async([this, path, done = std::move(done)]() mutable {
        std::shared_ptr<ImageStillSource> image = ImageStillSource::create(path, kImageWidth, kImageHeight);
        // The state outlives the queue (destroyed first), so it is alive here.
        runOnThreadOf(this, [this, path, image = std::move(image), done = std::move(done)] {
            // The recorder is asked again because a recording can start while the image is being
            // decoded, and the list must not change under it.
            const bool added = image && !recorder_->isRecording();
            if (image && !added)
                qCInfo(Log::video, "Billedet '%s' tilføjes ikke: en optagelse er startet", qUtf8Printable(path));
            if (added) {
                add(image, std::nullopt);
                if (!programSourceID_)
                    ensureProgramSource();
            }
            if (done)
                done(added);
        });
    });
}

// The local shared pointer keeps the source alive after it leaves the list. Unknown ids are
// ignored, and so is the call during a recording, which is why guests who leave then are
// remembered in departedGuestIDs_.
void AppState::removeSource(const QUuid& id)
{
    if (recorder_->isRecording())
        return;
    const auto managed = source(id);
    if (!managed)
        return;
    // Without forgetting the saved id, the next rebuild would add the card straight back.
    if (const DeckLinkSource* deckLink = asDeckLink(*managed)) {
        const std::int64_t cardID = deckLink->device()->persistentID();
        auto ids = settings_->deckLinkSourceIDs();
        std::erase(ids, cardID);
        settings_->setDeckLinkSourceIDs(ids);
    }
    stopAndUnregister(*managed);
    departedGuestIDs_.erase(id);

    auto list = sources_;
    std::erase(list, managed);
    setSources(std::move(list));
    // Runs after the list has changed, so front() is a source that remains. Removing A from [A, B,
    // C] while A is the program makes B the program; removing C leaves the program alone.
    if (programSourceID_ == id)
        setProgramSourceID(sources_.empty() ? std::nullopt : std::optional<QUuid>(sources_.front()->id()));

    videoOutputs_->reconcileNDI();
    videoOutputs_->reconcileDeckLink();
}

// Restarts the source in place. Unlike stopAndUnregister it keeps the router registration, and
// with it the id, the name, the place in the list and the program choice.
void AppState::reloadSource(const QUuid& id)
{
    if (recorder_->isRecording())
        return;
    const auto managed = source(id);
    if (!managed)
        return;
    managed->setPlaceholderPump(false);
    managed->source()->stop();
    managed->frameStore()->clear();
    managed->start();
    qCInfo(Log::app, "Kilde genindlæst: %s", qUtf8Printable(managed->name()));
}

// Allowed during a recording. An empty name, or one equal to the device's own, deletes the stored
// entry, so the source follows the device name again: " Stage " is stored as "Stage", and "  "
// resets it.
void AppState::renameSource(const QUuid& id, const QString& name)
{
    const auto managed = source(id);
    if (!managed)
        return;
    const QString trimmed = name.trimmed();
    const QString deviceName = managed->source()->displayName();
    // The dictionary is read, edited and written back whole, which keeps the names of sources that
    // are not listed at the moment.
    auto names = sourceCustomNames();
    const QString key = sourceKey(*managed->source());
    if (!trimmed.isEmpty() && trimmed != deviceName) {
        names[key] = trimmed;
        managed->setName(trimmed);
    } else {
        names.erase(key);
        managed->setName(deviceName);
    }
    defaults_.setStringDictionary(QString::fromLatin1(kSourceCustomNamesKey), names);
}

// Swaps two places and does not shift those between: moving A by 2 in [A, B, C, D] gives [C, B, A,
// D]. A target outside the list is ignored.
void AppState::moveSource(const QUuid& id, std::int64_t offset)
{
    if (recorder_->isRecording())
        return;
    const auto found =
        std::find_if(sources_.begin(), sources_.end(), [&](const auto& managed) { return managed->id() == id; });
    if (found == sources_.end())
        return;
    const std::int64_t i = found - sources_.begin();
    const std::int64_t j = i + offset;
    if (j < 0 || j >= std::int64_t(sources_.size()))
        return;
    auto list = sources_;
    std::swap(list[std::size_t(i)], list[std::size_t(j)]);
    setSources(std::move(list));
    // Saved at once, since the next rebuild applies the saved order and would undo the move.
    persistDeckLinkOrder();
}

// Rearranges the cards among the places that cards already hold, so sources of other kinds keep
// their index. With cards at positions {1, 3}, an order of {1, 0} exchanges entries 1 and 3 and
// leaves 0 and 2 as they were.
void AppState::enforceDeckLinkOrder()
{
    std::vector<std::size_t> positions;
    std::vector<std::int64_t> ids;
    for (std::size_t p = 0; p < sources_.size(); ++p) {
        if (const DeckLinkSource* deckLink = asDeckLink(*sources_[p])) {
            positions.push_back(p);
            ids.push_back(deckLink->device()->persistentID());
        }
    }
    if (positions.size() < 2)
        return;
    const auto order = DeckLinkOrder::sortedOrder(ids, settings_->deckLinkSourceIDs());
    auto list = sources_;
    // Reads from the unchanged sources_ and writes to the copy. Within a single list, an early
    // write would overwrite a card still to be read.
    for (std::size_t i = 0; i < positions.size(); ++i)
        list[positions[i]] = sources_[positions[order[i]]];
    // Quiet when the order already holds, so a rebuild without changes sends no list signal from
    // here.
    if (list != sources_)
        setSources(std::move(list));
}

// The opposite direction to enforceDeckLinkOrder: the order on screen goes into the settings. The
// saved ids are passed along because they can include cards that are absent from the list.
void AppState::persistDeckLinkOrder()
{
    std::vector<std::int64_t> listed;
    for (const auto& managed : sources_) {
        if (const DeckLinkSource* deckLink = asDeckLink(*managed))
            listed.push_back(deckLink->device()->persistentID());
    }
    const auto ordered = DeckLinkOrder::persistedOrder(listed, settings_->deckLinkSourceIDs());
    if (ordered != settings_->deckLinkSourceIDs())
        settings_->setDeckLinkSourceIDs(ordered);
}

std::vector<std::shared_ptr<DLDevice>> AppState::availableDeckLinkDevicesToAdd() const
{
    std::vector<std::shared_ptr<DLDevice>> available;
    for (const auto& card : deckLink_.devices()) {
        // Matched by device object, the same test a rebuild uses to decide whether a card is still
        // present.
        const bool used = std::any_of(sources_.begin(), sources_.end(), [&](const auto& managed) {
            const DeckLinkSource* deckLink = asDeckLink(*managed);
            return deckLink && deckLink->device() == card;
        });
        if (!used)
            available.push_back(card);
    }
    return available;
}

QStringList AppState::availableNDISourcesToAdd() const
{
    QStringList available;
    for (const QString& name : ndiSourceNames_) {
        const bool used = std::any_of(sources_.begin(), sources_.end(), [&](const auto& managed) {
            const auto* ndi = dynamic_cast<const NDISource*>(managed->source().get());
            return ndi && ndi->sourceName() == name;
        });
        if (!used)
            available.push_back(name);
    }
    return available;
}

std::vector<CaptureDeviceInfo> AppState::availableCamerasToAdd() const
{
    std::vector<CaptureDeviceInfo> available;
    for (const auto& camera : cameras_->devices()) {
        const bool used = std::any_of(sources_.begin(), sources_.end(), [&](const auto& managed) {
            const auto* cameraSource = dynamic_cast<const CameraSource*>(managed->source().get());
            // Camera descriptions are plain values, so the unique id decides and not the object.
            return cameraSource && cameraSource->deviceInfo().uniqueID == camera.uniqueID;
        });
        if (!used)
            available.push_back(camera);
    }
    return available;
}

// The provider's first camera, whether or not it is already in use; the demo fill asks for it when
// just the two test patterns are listed.
std::optional<CaptureDeviceInfo> AppState::defaultCamera() const
{
    const auto cameras = cameras_->devices();
    if (cameras.empty())
        return std::nullopt;
    return cameras.front();
}

// ---- Call guests ---------------------------------------------------------------------

void AppState::callGuestAppeared(const std::shared_ptr<VideoSource>& guest)
{
    if (!guest)
        return;
    // Finding a guest by its own id relies on the managed source having the id of the source it
    // wraps. A guest still listed keeps its tile and its running movie instead of getting a second
    // one.
    if (source(guest->id())) {
        departedGuestIDs_.erase(guest->id()); // back in the call before the stop
        return;
    }
    add(guest, std::nullopt);
    // The list cannot be empty here, as the guest was added just above.
    if (!programSourceID_)
        setProgramSourceID(sources_.front()->id());
    // A guest who arrives during a recording joins it at once. The wrapper made by add is looked
    // up again, because the recorder is given its id and name.
    if (recorder_->isRecording()) {
        if (const auto managed = source(guest->id())) {
            managed->setArmedForRecording(true);
            // On the session's rate: the guest's own is a measurement of its arrivals.
            recorder_->addLiveVideoSource(managed->id(), managed->name(), recorder_->timelineFPS());
        }
    }
}

// During a recording the guest is just marked, because removeSource would refuse. An id that is
// not listed is not marked.
void AppState::callGuestDisappeared(const QUuid& id)
{
    if (recorder_->isRecording()) {
        // The guest's tile and movie stay until the recording is over.
        if (source(id))
            departedGuestIDs_.insert(id);
        return;
    }
    removeSource(id);
}

// Call this once the recorder has stopped: removeSource refuses during a recording, and the marks
// are gone by then.
void AppState::removeDepartedGuests()
{
    // The loop runs over a local set because removeSource erases from departedGuestIDs_, which
    // would upset an iteration over the member. The clear is needed since a moved-from set has no
    // promised content.
    const auto departed = std::move(departedGuestIDs_);
    departedGuestIDs_.clear();
    for (const QUuid& id : departed)
        removeSource(id);
}

} // namespace kb
