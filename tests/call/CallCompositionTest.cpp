// How the application composes its calls: the credential from the settings store (and
// out of the support package), the client over the unavailable room, and the fake call
// with its scripted guest.

#include "app/seams/AppServices.h"
#include "call/CallClient.h"
#include "call/CallComposition.h"
#include "call/CallCredentialSettings.h"
#include "call/fake/FakeCall.h"
#include "call/fake/FakeCallService.h"
#include "call/fake/FakeMediaRoom.h"
#include "call/UnavailableMediaRoom.h"
#include "capture/video/VideoSource.h"
#include "diagnostics/SupportRedaction.h"
#include "diagnostics/SupportSnapshot.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

#include <QSize>
#include <QTest>
#include <QTemporaryDir>

#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace kb {
namespace {

using State = AbstractCallClient::State;

// An upper bound for the waits; they end as soon as their condition holds.
constexpr auto kCompositionWait = std::chrono::seconds(30);

// A settings store in a folder of its own. The folder must stay declared before the store: the
// store's path is made from it, and members are destroyed in reverse order, so the folder goes
// last.
struct SettingsRig {
    QTemporaryDir dir;
    UserDefaults store{dir.filePath(QStringLiteral("settings.json"))};
};

// The sizes of the pictures a source delivers (its delivery thread).
class PictureSizes : public VideoSourceDelegate {
public:
    void videoSourceDidProduce(VideoSource&, const VideoFrame& frame) override
    {
        // Pictures arrive on the delivery thread while the test reads the list, so both sides take
        // the lock.
        std::lock_guard lock(mutex_);
        sizes_.emplace_back(frame.pixelBuffer->width(), frame.pixelBuffer->height());
    }
    void videoSourceSignalStateChanged(VideoSource&, const VideoSignalState&) override {}
    // Returns a copy made under the lock, so the caller can look through it while more pictures
    // arrive.
    std::vector<QSize> sizes() const
    {
        std::lock_guard lock(mutex_);
        return sizes_;
    }

private:
    // Mutable so that the const reader can lock it.
    mutable std::mutex mutex_;
    std::vector<QSize> sizes_;
};

// True for either outcome of a start. Waiting for this instead of live lets a failed start show at
// once, not after the full wait.
bool settled(const AbstractCallClient& client)
{
    return client.state() == State::live || client.state() == State::error;
}

TEST(CallCompositionTest, TheCredentialIsReadOnlyWhenWhole)
{
    struct Case {
        const char* url;
        const char* key;
        const char* device;
        bool whole;
    };
    // A credential needs three usable parts: an http or https address with a host, a key and a
    // device. A part made up of blanks counts as missing, so the device of three spaces fails the
    // last case.
    const Case cases[] = {
        {"https://call.example/api", "sk-1", "dev-1", true},
        {"  http://127.0.0.1:8080  ", " sk-1 ", "dev-1", true}, // blanks are not part of it
        {"", "sk-1", "dev-1", false},
        {"call.example", "sk-1", "dev-1", false}, // no scheme, no host
        {"ftp://call.example", "sk-1", "dev-1", false},
        {"https://call.example", "", "dev-1", false},
        {"https://call.example", "sk-1", "   ", false},
    };
    for (const Case& c : cases) {
        // A new store for each case, so that no value is left over from the one before.
        SettingsRig rig;
        rig.store.setString(CallCredentialSettings::kServerURLKey, QString::fromLatin1(c.url));
        rig.store.setString(CallCredentialSettings::kAccountKeyKey, QString::fromLatin1(c.key));
        rig.store.setString(CallCredentialSettings::kDeviceIDKey, QString::fromLatin1(c.device));
        const auto credential = CallCredentialSettings::read(rig.store);
        EXPECT_EQ(credential.has_value(), c.whole) << c.url << " / " << c.key << " / " << c.device;
        if (credential) {
            // The second case wrote the key with a blank on either side, so this also proves the
            // trimming.
            EXPECT_EQ(credential->accountKey, "sk-1");
            EXPECT_EQ(credential->deviceID, "dev-1");
        }
    }
    // Keys that were never written must read the same as empty ones.
    SettingsRig empty;
    EXPECT_FALSE(CallCredentialSettings::read(empty.store));
}

TEST(CallCompositionTest, TheSupportPackageLeavesTheCredentialOut)
{
    SettingsRig rig;
    CallCredentialSettings::write(rig.store, {QUrl(QStringLiteral("https://call.example/api")),
                                              QStringLiteral("sk-live-composition-SECRET"), QStringLiteral("dev-77")});
    // An ordinary setting beside the three of the credential, to show that the filter leaves the
    // rest in.
    rig.store.setString(QStringLiteral("sessionName"), QStringLiteral("Pilot"));
    for (const char* key : {CallCredentialSettings::kServerURLKey, CallCredentialSettings::kAccountKeyKey,
                            CallCredentialSettings::kDeviceIDKey})
        EXPECT_TRUE(SupportRedaction::isFilteredKey(QString::fromLatin1(key))) << key;

    const auto lines = SupportSnapshot::settingsOf(rig.store);
    // Four settings were written and one line comes out.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, "sessionName");
    // The values are blanked wherever else they would appear (the log excerpt).
    const SupportRedaction redaction(SupportSnapshot::secretsOf(rig.store));
    // The redaction is built from the values in the store and finds them in the middle of free
    // text, where no key name gives them away.
    const QString logLine = redaction.apply(QStringLiteral("posting sk-live-composition-SECRET from dev-77"));
    EXPECT_FALSE(logLine.contains(QLatin1String("SECRET")));
    EXPECT_FALSE(logLine.contains(QLatin1String("dev-77")));
}

TEST(CallCompositionTest, WithoutACredentialNoClientIsMadeAndNothingIsAsked)
{
    SettingsRig rig;
    AppServices services;
    // The last argument chooses between the real composition and the fake call.
    CallComposition::install(services, rig.store, false);
    ASSERT_TRUE(services.makeCallClient && services.fetchCallBalance);

    // The null result is how the caller learns that no call can be made.
    EXPECT_EQ(services.makeCallClient(rig.store), nullptr);

    bool answered = false;
    // Starts with a value, so that the empty result below must have been written by the callback.
    std::optional<CallBalance> balance = CallBalance{1, std::nullopt, std::nullopt, std::nullopt};
    services.fetchCallBalance([&](std::optional<CallBalance> got) {
        answered = true;
        balance = got;
    });
    EXPECT_TRUE(test::waitUntil([&] { return answered; }, kCompositionWait));
    EXPECT_EQ(balance, std::nullopt);
}

TEST(CallCompositionTest, WithACredentialTheUnavailableRoomEndsTheStartInError)
{
    FakeCallService service;
    // The service answers each step well, so the error can only come from the media room.
    service.script("/call/rooms", {200, R"({"room":"rm_9","code":"WXYZ","joinUrl":"https://join.example/WXYZ","balanceMinutes":33})"});
    service.script("/call/token/studio", {200, R"({"url":"wss://media.example","token":"t"})"});
    service.script("/call/rooms/close", {200, R"({"ok":true})"});
    service.script("/call/balance", {200, R"({"balanceMinutes":31})"});
    SettingsRig rig;
    CallCredentialSettings::write(rig.store, {QUrl(service.baseURL()), QStringLiteral("sk-9"), QStringLiteral("dev-9")});
    AppServices services;
    CallComposition::install(services, rig.store, false);

    auto client = services.makeCallClient(rig.store);
    client->start();
    ASSERT_TRUE(test::waitUntil([&] { return settled(*client); }, kCompositionWait));
    EXPECT_EQ(client->state(), State::error);
    // The text shown is the one the unavailable room gave, passed on unchanged by the client.
    EXPECT_EQ(client->errorMessageText(), UnavailableMediaRoom::kUnavailableText);
    // Both requests went out before the join failed, which is why there is a room to close
    // afterwards.
    EXPECT_EQ(service.paths(), (QStringList{"/call/rooms", "/call/token/studio"}));
    // Ending the failed call closes the room the service made.
    client->stop();
    ASSERT_TRUE(test::waitUntil([&] { return client->state() == State::idle; }, kCompositionWait));
    EXPECT_EQ(service.count("/call/rooms/close"), 1);

    // The balance question uses the credential of the store.
    std::optional<CallBalance> balance;
    // This goes through the function that install() put into the services, with no client
    // involved.
    services.fetchCallBalance([&](std::optional<CallBalance> got) { balance = got; });
    // The callback also runs for a failed question, but with an empty value; the wait would then
    // run out.
    ASSERT_TRUE(test::waitUntil([&] { return balance.has_value(); }, kCompositionWait));
    EXPECT_EQ(balance->balanceMinutes, 31);
    // The key travels in the body of the request, and sk-9 is the one written to the store above.
    EXPECT_EQ(service.requests().back().body.value("accountKey").toString(), "sk-9");
}

TEST(CallCompositionTest, TheFakeCallGoesLiveAndItsGuestBringsPicturesUntilItLeaves)
{
    SettingsRig rig; // holds no credential: the fake needs none
    AppServices services;
    CallComposition::install(services, rig.store, true);
    auto made = services.makeCallClient(rig.store);
    // The services hand out the abstract client, while the guest callbacks and the fake belong to
    // the concrete one.
    auto* client = qobject_cast<CallClient*>(made.get());
    ASSERT_TRUE(client);
    FakeCall* fake = FakeCall::of(client);
    ASSERT_TRUE(fake);

    std::shared_ptr<VideoSource> guestSource;
    bool guestGone = false;
    // Set before the start, because the scripted guest joins without any further action by the
    // test.
    client->onGuestSourceAppeared = [&](const std::shared_ptr<VideoSource>& source) { guestSource = source; };
    client->onGuestSourceDisappeared = [&](const std::shared_ptr<VideoSource>&) { guestGone = true; };
    client->start();
    ASSERT_TRUE(test::waitUntil([&] { return settled(*client); }, kCompositionWait));
    ASSERT_EQ(client->state(), State::live) << client->errorMessageText().toStdString();
    EXPECT_EQ(client->roomCode(), "TEST-01");
    EXPECT_EQ(client->balanceMinutes(), FakeCall::balance().balanceMinutes);

    // The guest has a wait of its own, since it may arrive after the call has turned live.
    ASSERT_TRUE(test::waitUntil([&] { return guestSource != nullptr; }, kCompositionWait));
    EXPECT_TRUE(fake->isGuestPresent());
    ASSERT_EQ(client->guests().size(), 1u);
    EXPECT_EQ(client->guests()[0].name, "Test Guest");
    auto pictures = std::make_shared<PictureSizes>();
    // The delegate is in place before the source starts, so the first picture is not lost.
    guestSource->setDelegate(pictures);
    // A result that tests false means the source started; a true one carries an error.
    ASSERT_FALSE(guestSource->start());
    ASSERT_TRUE(test::waitUntil([&] { return !pictures->sizes().empty(); }, kCompositionWait));
    EXPECT_EQ(pictures->sizes().back(), QSize(1280, 720));

    // Removing the guest at the service takes it out of the room.
    client->kickGuest(client->guests()[0].id);
    ASSERT_TRUE(test::waitUntil([&] { return guestGone; }, kCompositionWait));
    EXPECT_FALSE(fake->isGuestPresent());
    EXPECT_TRUE(client->guests().empty());

    client->stop();
    ASSERT_TRUE(test::waitUntil([&] { return client->state() == State::idle; }, kCompositionWait));
    // The fake has a service of its own, and the stop closes the room there just as it would in a
    // real call.
    EXPECT_EQ(fake->service().count("/call/rooms/close"), 1);

    std::optional<CallBalance> balance;
    services.fetchCallBalance([&](std::optional<CallBalance> got) { balance = got; });
    ASSERT_TRUE(test::waitUntil([&] { return balance.has_value(); }, kCompositionWait));
    // The question outside a call gives the same figures as the fake call itself, again with no
    // credential in the store.
    EXPECT_EQ(*balance, FakeCall::balance());
}

// KESTRELBLOOM_CALL_FAKE_CAMERA_OFF=1: the scripted guest joins with its camera off, as
// the roster says, and sends no pictures.
TEST(CallCompositionTest, TheFakeGuestCanJoinWithItsCameraOff)
{
    SettingsRig rig;
    // The variable is needed only while the client is being made. It is removed straight
    // afterwards so that later tests in the same process get a guest with its camera on.
    qputenv(CallComposition::kFakeCameraOffVariable, "1");
    auto made = CallComposition::makeClient(rig.store, true);
    qunsetenv(CallComposition::kFakeCameraOffVariable);
    auto* client = qobject_cast<CallClient*>(made.get());
    ASSERT_TRUE(client);
    std::shared_ptr<VideoSource> guestSource;
    client->onGuestSourceAppeared = [&](const std::shared_ptr<VideoSource>& source) { guestSource = source; };
    client->start();
    // Both are needed below: the source to listen to and the entry in the guest list to read.
    ASSERT_TRUE(test::waitUntil([&] { return guestSource && !client->guests().empty(); }, kCompositionWait));
    auto pictures = std::make_shared<PictureSizes>();
    guestSource->setDelegate(pictures);
    ASSERT_FALSE(guestSource->start());
    // Sound from the guest shows that it has really joined. Without this wait, missing pictures
    // could simply mean that the guest was not there yet.
    ASSERT_TRUE(test::waitUntil([&] { return client->guests()[0].hasAudio; }, kCompositionWait));
    EXPECT_TRUE(client->guests()[0].camMuted);
    // Time for a picture sent by mistake to arrive; the source is started and has a delegate, so
    // it would be counted.
    QTest::qWait(300);
    EXPECT_TRUE(pictures->sizes().empty());
    client->stop();
    ASSERT_TRUE(test::waitUntil([&] { return client->state() == State::idle; }, kCompositionWait));
}

} // namespace
} // namespace kb
