/*
 * Checks how the application state keeps its list of video sources while they are added, removed,
 * renamed, moved and rebuilt, and which of them is on program. Apart from the one on source keys,
 * the tests act on the state of a rig and read back the list, the router and the stored settings.
 * Two things outlive the list itself: custom names, stored by source key, and the saved order of
 * card ids, which a rebuild follows. Pictures, decoded images and found NDI names arrive later
 * than the call that causes them, so the tests wait or flush events before they look. Where card
 * or NDI notices must reach the state by themselves, setUp() comes first.
 */
#include "AppStateTestSupport.h"

#include "app/sources/VideoRouter.h"
#include "capture/video/CameraSource.h"
#include "capture/video/TestPatternSource.h"
#include "capture/video/decklink/DeckLinkSource.h"
#include "capture/video/ndi/NDISource.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kb {
namespace {

using test::AppStateRig;
using test::AppStateRigOptions;
using Ids = std::vector<std::int64_t>;

// The first field is the id that ends up in the source key ("camera:usb-cam-1"), the second the
// name a source shows until it is renamed.
const CaptureDeviceInfo kCamera{QStringLiteral("usb-cam-1"), QStringLiteral("Studio Cam"), QStringLiteral("/dev/video9")};
const CaptureDeviceInfo kSecondCamera{QStringLiteral("usb-cam-2"), QStringLiteral("Side Cam"),
                                      QStringLiteral("/dev/video8")};

// The shown names in list order, so one comparison checks the order, the number of sources and any
// custom names.
QStringList names(const AppState& state)
{
    QStringList list;
    for (const auto& source : state.sources())
        list << source->name();
    return list;
}

// An index past the end throws from at() and fails the test. The result is optional only so that
// it compares directly with programSourceID(), which is empty when nothing is on program.
std::optional<QUuid> idAt(const AppState& state, std::size_t index)
{
    return state.sources().at(index)->id();
}

// A rebuild with demonstration sources on puts the two test patterns first and the connected
// camera after them, and the first in the list goes on program. A camera does not count as a card,
// so it does not keep the patterns away.
TEST(AppStateSourcesTest, DemoSourcesOnlyWithoutAnyCard)
{
    {
        AppStateRigOptions options;
        options.useDemoSources = true;
        options.cameras = {kCamera};
        AppStateRig rig(options);
        rig.state->rebuildSources();
        EXPECT_EQ(names(*rig.state), (QStringList{QStringLiteral("Test Source 1"), QStringLiteral("Test Source 2"),
                                                  QStringLiteral("Studio Cam")}));
        const auto* pattern = dynamic_cast<const TestPatternSource*>(rig.state->sources()[0]->source().get());
        ASSERT_TRUE(pattern);
        EXPECT_EQ(pattern->width(), 1280);
        EXPECT_EQ(pattern->height(), 720);
        EXPECT_EQ(pattern->nominalFPS(), 25);
        EXPECT_EQ(rig.state->programSourceID(), idAt(*rig.state, 0));
    }
    {
        // A card present, even one never chosen, means no demonstration sources.
        AppStateRigOptions options;
        options.useDemoSources = true;
        AppStateRig rig(options);
        // The card is only reported as present; its id is not among the saved ones, so the rebuild
        // makes no source for it either and the list stays empty.
        rig.deckLink.deviceArrived(std::make_shared<DLDevice>(QStringLiteral("Card"), 5));
        rig.state->rebuildSources();
        EXPECT_TRUE(rig.state->sources().empty());
        EXPECT_FALSE(rig.state->programSourceID());
    }
    {
        AppStateRig rig; // demonstration sources off
        rig.state->rebuildSources();
        EXPECT_TRUE(rig.state->sources().empty());
    }
}

// The counter counts the patterns added, not those in the list: three adds and one removal leave
// sources 1 and 3 and a counter of 3. As custom names are stored under the number ("test:2"), a
// reused number would give a new pattern the name of a removed one.
TEST(AppStateSourcesTest, TestPatternNumbersAreNeverReused)
{
    AppStateRig rig;
    AppState& state = *rig.state;
    state.addTestPatternSource(64, 36, 10);
    state.addTestPatternSource(64, 36, 10);
    state.removeSource(*idAt(state, 1));
    state.addTestPatternSource(64, 36, 10);
    EXPECT_EQ(names(state), (QStringList{QStringLiteral("Test Source 1"), QStringLiteral("Test Source 3")}));
    EXPECT_EQ(state.testPatternCounter(), 3);
}

TEST(AppStateSourcesTest, AddsStartSourcesAndTheFirstGoesOnProgram)
{
    AppStateRigOptions options;
    options.cameras = {kCamera};
    AppStateRig rig(options);
    AppState& state = *rig.state;
    QSignalSpy sourcesChanged(&state, &AppState::sourcesChanged);

    state.addTestPatternSource(64, 36, 10);
    const auto first = state.sources().at(0);
    EXPECT_EQ(state.programSourceID(), first->id());
    EXPECT_TRUE(state.router().isRegistered(first->id()));
    // The link goes both ways: the router knows the source, and the source points to the router of
    // the same state.
    EXPECT_EQ(first->router().get(), &state.router());
    EXPECT_TRUE(test::waitUntil([&] { return first->frameStore()->latest().has_value(); }, std::chrono::seconds(20)));

    state.addCameraSource(kCamera);
    state.addNDISource(QStringLiteral("STUDIO (Cam 2)"));
    state.addImageSource(rig.dir.filePath(QStringLiteral("missing.png"))); // adds nothing
    // One signal for each source that joined: the pattern, the camera and the NDI source.
    EXPECT_EQ(sourcesChanged.count(), 3);
    EXPECT_EQ(state.programSourceID(), first->id()); // left alone
    EXPECT_EQ(names(state), (QStringList{QStringLiteral("Test Source 1"), QStringLiteral("Studio Cam"),
                                         QStringLiteral("STUDIO (Cam 2)")}));

    // The NDI source knows the engine and, without the runtime, shows why it cannot start.
    const auto ndi = state.sources().at(2);
    // The cast is to a reference, so a source of another type throws here instead of giving a null
    // pointer.
    EXPECT_EQ(dynamic_cast<const NDISource&>(*ndi->source()).audioEngine(), &state.audioEngine());
    EXPECT_TRUE(ndi->startError().contains(QStringLiteral("NDI runtime is not installed")));
    EXPECT_TRUE(ndi->signalState().isError());
    EXPECT_EQ(rig.cameras->made().size(), 1u);
}

// A still image is read and decoded on a queue of its own (a large photo takes seconds),
// so adding one returns at once; the source joins on the main thread afterwards, and the
// caller hears whether it did. A file that cannot be shown adds nothing.
TEST(AppStateSourcesTest, StillImagesAreDecodedOffTheMainThread)
{
    AppStateRig rig;
    AppState& state = *rig.state;
    const QString path = rig.dir.filePath(QStringLiteral("Title Card.png"));
    QImage picture(2400, 1350, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    ASSERT_TRUE(picture.save(path));

    std::optional<bool> added;
    // The answer comes through the event loop, which does not run until the wait below. Right
    // after the call the list must therefore still be empty and the answer unset.
    state.addImageSource(path, [&added](bool result) { added = result; });
    EXPECT_TRUE(state.sources().empty()) << "decoded on the main thread";
    EXPECT_FALSE(added);
    ASSERT_TRUE(test::waitUntil([&] { return added.has_value(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(*added);
    // The source is named after the file, without its folder and extension.
    EXPECT_EQ(names(state), QStringList{QStringLiteral("Title Card")});
    EXPECT_EQ(state.programSourceID(), state.sources().front()->id());

    EXPECT_FALSE(test::addImageSource(state, rig.dir.filePath(QStringLiteral("missing.png"))));
    EXPECT_EQ(state.sources().size(), 1u);
}

// With sources 1, 2 and 3 and number 2 on program, removing 2 hands the program to the first in
// the list. Index 1 then means source 3, whose removal leaves the program alone. When the last one
// goes, both the state and the router must report no program source.
TEST(AppStateSourcesTest, ProgramFallsBackWhenItsSourceLeaves)
{
    AppStateRig rig;
    AppState& state = *rig.state;
    state.addTestPatternSource(64, 36, 10);
    state.addTestPatternSource(64, 36, 10);
    state.addTestPatternSource(64, 36, 10);
    state.cut(*idAt(state, 1));
    state.removeSource(*idAt(state, 1));
    EXPECT_EQ(state.programSourceID(), idAt(state, 0));
    state.removeSource(*idAt(state, 1)); // not on program
    EXPECT_EQ(state.programSourceID(), idAt(state, 0));
    state.removeSource(*idAt(state, 0));
    EXPECT_TRUE(state.sources().empty());
    EXPECT_FALSE(state.programSourceID());
    EXPECT_FALSE(state.router().programSourceID());
}

TEST(AppStateSourcesTest, RemovingAndReloading)
{
    AppStateRig rig;
    AppState& state = *rig.state;
    state.addTestPatternSource(64, 36, 10);
    // This shared pointer keeps the source alive after its removal, so that its frame store and
    // its placeholder pump can still be looked at.
    const auto source = state.sources().at(0);
    ASSERT_TRUE(test::waitUntil([&] { return source->frameStore()->latest().has_value(); }, std::chrono::seconds(20)));

    test::LogLines log;
    state.renameSource(source->id(), QStringLiteral("Host"));
    state.reloadSource(source->id());
    // The pointers are compared, so a reload has to restart the source in place; a new object
    // under the same name would not do.
    EXPECT_EQ(state.sources().at(0), source); // same place, id, name and router entry
    EXPECT_EQ(source->name(), QStringLiteral("Host"));
    EXPECT_TRUE(state.router().isRegistered(source->id()));
    EXPECT_TRUE(log.contains(QStringLiteral("Kilde genindlæst: Host")));
    EXPECT_TRUE(test::waitUntil([&] { return source->frameStore()->latest().has_value(); }, std::chrono::seconds(20)));

    state.removeSource(QUuid::createUuid()); // unknown: nothing
    EXPECT_EQ(state.sources().size(), 1u);
    // The program store must hold a picture before the removal, or the last check would find it
    // empty without anything having been cleared.
    ASSERT_TRUE(test::waitUntil([&] { return state.router().programFrameStore()->latest().has_value(); },
                                std::chrono::seconds(20)));
    state.removeSource(source->id());
    EXPECT_FALSE(state.router().isRegistered(source->id()));
    // Removal also has to empty and stop a source that someone else still holds.
    EXPECT_FALSE(source->frameStore()->latest());
    EXPECT_FALSE(source->isPlaceholderPumpRunning());
    // The last source gone, the program shows nothing rather than its last picture.
    EXPECT_FALSE(state.router().programFrameStore()->latest());
}

TEST(AppStateSourcesTest, RenamesAreRememberedBySourceKey)
{
    AppStateRigOptions options;
    options.cameras = {kCamera};
    AppStateRig rig(options);
    AppState& state = *rig.state;
    state.addCameraSource(kCamera);
    state.addTestPatternSource(64, 36, 10);
    const auto camera = state.sources().at(0);

    // Spaces and line breaks at both ends are cut off before the name is shown and stored.
    state.renameSource(camera->id(), QStringLiteral("  Wide shot \n"));
    EXPECT_EQ(camera->name(), QStringLiteral("Wide shot"));
    state.renameSource(state.sources().at(1)->id(), QStringLiteral("Slides"));
    const auto stored = rig.defaults.value(QString::fromLatin1(AppState::kSourceCustomNamesKey));
    ASSERT_TRUE(stored && stored->is_object());
    EXPECT_EQ((*stored)["camera:usb-cam-1"], "Wide shot");
    EXPECT_EQ((*stored)["test:1"], "Slides");

    // A later add of the same camera, also after a restart, shows the stored name.
    rig.makeState();
    // The new state counts patterns from the beginning, so this one is again "test:1" and gets
    // "Slides". The sources are added in the opposite order from before, which shows that names
    // follow the key and not the place in the list.
    rig.state->addTestPatternSource(64, 36, 10);
    rig.state->addCameraSource(kCamera);
    EXPECT_EQ(names(*rig.state), (QStringList{QStringLiteral("Slides"), QStringLiteral("Wide shot")}));

    // Spaces only, or the device's own name, forget the stored name.
    const auto again = rig.state->sources().at(1);
    rig.state->renameSource(again->id(), QStringLiteral("   "));
    EXPECT_EQ(again->name(), QStringLiteral("Studio Cam"));
    rig.state->renameSource(rig.state->sources().at(0)->id(), QStringLiteral("Test Source 1"));
    // With both names forgotten, an empty dictionary stays under the key.
    EXPECT_EQ(*rig.defaults.value(QString::fromLatin1(AppState::kSourceCustomNamesKey)), nlohmann::json::object());
}

// One value that is not text makes the whole dictionary of names read as empty, including the
// entries that are text.
TEST(AppStateSourcesTest, StoredNamesThatAreNotAllTextReadAsNone)
{
    AppStateRig rig;
    rig.defaults.setStringDictionary(QString::fromLatin1(AppState::kSourceCustomNamesKey),
                                     {{QStringLiteral("test:1"), QStringLiteral("Old")}});
    // Corrupt the dictionary with a number among the names.
    auto corrupt = *rig.defaults.value(QString::fromLatin1(AppState::kSourceCustomNamesKey));
    corrupt["test:2"] = 7;
    // The number is written straight into the defaults file, since setStringDictionary() takes
    // text only. The rig's own store has already been loaded, so a second store is opened on the
    // file afterwards, and a second state on that store.
    QFile file(rig.defaults.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    auto json = nlohmann::json::parse(file.readAll().toStdString());
    file.close();
    json[AppState::kSourceCustomNamesKey] = corrupt;
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(json.dump()));
    file.close();
    UserDefaults reread(rig.defaults.path());
    // Makes sure the number got through to the new store; without it the checks below would not
    // test a mixed dictionary.
    ASSERT_EQ((*reread.value(QString::fromLatin1(AppState::kSourceCustomNamesKey)))["test:2"], 7);

    // Over that store the stored "Old" is not applied, and a rename writes one entry.
    AppState state(rig.environment(reread));
    state.addTestPatternSource(64, 36, 10);
    EXPECT_EQ(state.sources().at(0)->name(), QStringLiteral("Test Source 1"));
    state.renameSource(state.sources().at(0)->id(), QStringLiteral("Desk"));
    // The rename starts from the empty dictionary that was read, so the entry for "test:2" goes as
    // well and only the new name is left.
    EXPECT_EQ(*reread.value(QString::fromLatin1(AppState::kSourceCustomNamesKey)),
              (nlohmann::json{{"test:1", "Desk"}}));
}

// A move past either end, or of an unknown id, changes nothing. A move by two places swaps the two
// sources and leaves the one between them: 1, 2, 3, 4 becomes 3, 2, 1, 4, where taking the first
// out and putting it in again would give 2, 3, 1, 4.
TEST(AppStateSourcesTest, MovesSwapWithTheSourceThatManyPlacesAway)
{
    AppStateRig rig;
    AppState& state = *rig.state;
    for (int i = 0; i < 4; ++i)
        state.addTestPatternSource(64, 36, 10);
    const auto before = names(state);
    state.moveSource(*idAt(state, 0), -1);
    state.moveSource(*idAt(state, 3), +1);
    state.moveSource(QUuid::createUuid(), 1);
    EXPECT_EQ(names(state), before);
    state.moveSource(*idAt(state, 0), +2);
    EXPECT_EQ(names(state), (QStringList{QStringLiteral("Test Source 3"), QStringLiteral("Test Source 2"),
                                         QStringLiteral("Test Source 1"), QStringLiteral("Test Source 4")}));
}

TEST(AppStateSourcesTest, DeckLinkSourcesFollowTheSavedOrder)
{
    AppStateRigOptions options;
    options.cameras = {kCamera};
    AppStateRig rig(options);
    AppState& state = *rig.state;
    const auto a = rig.plugCard(QStringLiteral("A"), 1);
    const auto b = rig.plugCard(QStringLiteral("B"), 2);
    const auto c = rig.plugCard(QStringLiteral("C"), 3);
    state.addDeckLinkSource(a);
    state.addCameraSource(kCamera);
    state.addDeckLinkSource(b);
    state.addDeckLinkSource(c);
    // Each card added puts its id at the end of the saved order; the camera between them leaves no
    // trace there.
    EXPECT_EQ(state.settings().deckLinkSourceIDs(), (Ids{1, 2, 3}));
    EXPECT_EQ(names(state), (QStringList{QStringLiteral("A"), QStringLiteral("Studio Cam"), QStringLiteral("B"),
                                         QStringLiteral("C")}));
    // Without a driver the card inputs show why they cannot capture.
    EXPECT_TRUE(state.sources().at(0)->signalState().isError());

    // A rebuild sorts the cards among the places that cards hold, here 0, 2 and 3, so the camera
    // stays at place 1. Saved cards come first in their saved order (C, then A), and B, which is
    // not in the saved list, takes the last card place.
    state.settings().setDeckLinkSourceIDs({3, 1});
    state.rebuildSources();
    EXPECT_EQ(names(state), (QStringList{QStringLiteral("C"), QStringLiteral("Studio Cam"), QStringLiteral("A"),
                                         QStringLiteral("B")}));
    EXPECT_EQ(state.settings().deckLinkSourceIDs(), (Ids{3, 1})); // ordering writes nothing

    // A move saves the list order, keeping absent cards at the end.
    state.settings().setDeckLinkSourceIDs({3, 1, 99});
    // The list becomes C, A, camera, B. Its cards give 3, 1, 2, so B is saved again by the move,
    // and the absent 99 follows them.
    state.moveSource(*idAt(state, 1), +1); // camera and A swap
    EXPECT_EQ(state.settings().deckLinkSourceIDs(), (Ids{3, 1, 2, 99}));
    // All three cards and the only camera are in the list, so there is nothing left to offer.
    EXPECT_TRUE(state.availableDeckLinkDevicesToAdd().empty());
    EXPECT_TRUE(state.availableCamerasToAdd().empty());
}

// An unplugged card loses its source but not its saved id, and that id is what gives it its old
// place when it comes back. setUp() is needed first, as the list here has to follow the plugging
// by itself.
TEST(AppStateSourcesTest, UnpluggedCardKeepsItsPlaceForItsReturn)
{
    AppStateRig rig;
    AppState& state = *rig.state;
    state.setUp();
    const auto a = rig.plugCard(QStringLiteral("A"), 1);
    const auto b = rig.plugCard(QStringLiteral("B"), 2);
    const auto zero = rig.plugCard(QStringLiteral("No id"), 0);
    state.addDeckLinkSource(zero);
    state.addDeckLinkSource(a);
    state.addDeckLinkSource(b);
    EXPECT_EQ(state.settings().deckLinkSourceIDs(), (Ids{1, 2})); // id 0 is never saved
    state.rebuildSources();
    // The card without an id was added first, but with no saved place it comes after the saved
    // ones in a rebuild.
    EXPECT_EQ(names(state), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("No id")}));

    rig.unplugCard(a); // rebuilt through the device-list notice
    // The card without an id stays in the list through this rebuild, although nothing is saved for
    // it.
    EXPECT_EQ(names(state), (QStringList{QStringLiteral("B"), QStringLiteral("No id")}));
    EXPECT_EQ(state.settings().deckLinkSourceIDs(), (Ids{1, 2}));

    const auto returned = rig.plugCard(QStringLiteral("A"), 1); // a new object for the same card
    EXPECT_EQ(names(state), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("No id")}));
    // The card is recognised by its id, but the source must use the new device object; the old one
    // belongs to the connection that ended.
    EXPECT_EQ(dynamic_cast<const DeckLinkSource&>(*state.sources().at(0)->source()).device(), returned);

    // Removing a card's source forgets its saved id; cards not used are offered.
    state.removeSource(*idAt(state, 1));
    // Index 1 is B. Unlike unplugging, removing the source is the operator's choice, so its id
    // leaves the saved order. B is still plugged in and is offered again, while A and the card
    // without an id are in use and are not.
    EXPECT_EQ(state.settings().deckLinkSourceIDs(), (Ids{1}));
    ASSERT_EQ(state.availableDeckLinkDevicesToAdd().size(), 1u);
    EXPECT_EQ(state.availableDeckLinkDevicesToAdd()[0], b);
}

// A saved order with the same id twice must not put the card in the list twice, as both sources
// would share one source key.
TEST(AppStateSourcesTest, SavedIdTwiceStillGivesOneSource)
{
    AppStateRig rig;
    rig.plugCard(QStringLiteral("A"), 4);
    rig.state->settings().setDeckLinkSourceIDs({4, 4});
    rig.state->rebuildSources();
    EXPECT_EQ(names(*rig.state), QStringList{QStringLiteral("A")});
}

TEST(AppStateSourcesTest, AvailableCamerasLeaveOutThoseInUse)
{
    AppStateRigOptions options;
    options.cameras = {kCamera, kSecondCamera};
    AppStateRig rig(options);
    EXPECT_EQ(rig.state->availableCamerasToAdd().size(), 2u);
    rig.state->addCameraSource(kSecondCamera);
    // Only the camera not in the list is left to offer. No NDI names have been found in this test,
    // so that list is empty.
    ASSERT_EQ(rig.state->availableCamerasToAdd().size(), 1u);
    EXPECT_EQ(rig.state->availableCamerasToAdd()[0], kCamera);
    EXPECT_TRUE(rig.state->availableNDISourcesToAdd().isEmpty());
}

TEST(AppStateSourcesTest, FoundNdiNamesReachTheStateSortedAndLeaveOutThoseInUse)
{
    AppStateRig rig;
    // Without setUp() the names found would not be passed on to the state. The signal spy comes
    // after it, so it counts only what the finds below cause.
    rig.state->setUp();
    QSignalSpy changed(rig.state.get(), &AppState::ndiSourceNamesChanged);
    rig.ndi.sourcesFound({QStringLiteral("studio (b)"), QStringLiteral("A&B"), QStringLiteral("Studio (A)")});
    test::flushEvents();
    const QStringList sorted{QStringLiteral("A&B"), QStringLiteral("Studio (A)"), QStringLiteral("studio (b)")};
    EXPECT_EQ(rig.ndi.sourceNames(), sorted);
    EXPECT_EQ(rig.state->ndiSourceNames(), sorted);
    EXPECT_EQ(changed.count(), 1);
    // The same names again tell nobody.
    rig.ndi.sourcesFound({QStringLiteral("Studio (A)"), QStringLiteral("studio (b)"), QStringLiteral("A&B")});
    test::flushEvents();
    EXPECT_EQ(changed.count(), 1);

    rig.state->addNDISource(QStringLiteral("A&B"));
    // "A&B" is first in the sorted names, so leaving it out gives the rest from index 1 on.
    EXPECT_EQ(rig.state->availableNDISourcesToAdd(), sorted.mid(1));
    rig.state->shutdown();
}

// A key is the kind of source and then what identifies it: the card's id with its sign, the full
// NDI name, the pattern's number, or the camera's id rather than its name. Custom names are stored
// under these texts, so a change to their form would cut users off from the names they have
// already given.
TEST(AppStateSourcesTest, SourceKeys)
{
    const auto card = std::make_shared<DLDevice>(QStringLiteral("Card"), -42);
    EXPECT_EQ(AppState::sourceKey(DeckLinkSource(card)), QStringLiteral("decklink:-42"));
    EXPECT_EQ(AppState::sourceKey(NDISource(QStringLiteral("HOST (Out)"))), QStringLiteral("ndi:HOST (Out)"));
    EXPECT_EQ(AppState::sourceKey(TestPatternSource(7, 64, 36, 10)), QStringLiteral("test:7"));
    EXPECT_EQ(AppState::sourceKey(CameraSource(std::make_unique<FakeCaptureDevice>(kCamera))),
              QStringLiteral("camera:usb-cam-1"));
}

} // namespace
} // namespace kb
