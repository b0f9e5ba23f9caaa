/*
 * Drives the call client through a fake media room and checks the guest roster, the call state and
 * the messages sent back out. Most tests go live through CallRig, raise room events by hand, then
 * call settle(), because the events reach the client only once the queued main-thread tasks have
 * run. One test also attaches an audio engine, so that a guest's mixer strip and its held state
 * can be checked together. The kick test starts without a room to show that the service is not
 * asked then.
 */
#include "call/CallClient.h"
#include "call/CallGuest.h"
#include "call/CallTestSupport.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

namespace kb {
namespace {

using test::CallRig;

// Keeps the client's own order, so one list comparison checks both who is present and in which
// sequence.
QStringList rosterIDs(const CallClient& client)
{
    QStringList ids;
    for (const auto& row : client.guests())
        ids << row.id;
    return ids;
}

TEST(CallRosterTest, GuestsJoinAndLeaveInOrder)
{
    CallRig rig;
    std::vector<QString> appeared;
    // Set before the call starts, so that no arrival can be missed.
    rig.client->onGuestAppeared = [&](const std::shared_ptr<CallGuest>& g) { appeared.push_back(g->identity()); };
    ASSERT_TRUE(rig.startLive());

    rig.room->participantConnected("guest:1", "Ann");
    rig.room->participantConnected("studio-recorder", "Recorder"); // not a guest
    rig.room->trackSubscribed(MediaTrackKind::video, "studio-recorder", "Recorder");
    rig.room->participantConnected("guest:2", "");
    rig.room->participantConnected("guest:2", "Again"); // already there
    // The track alone must create the guest. The connect that follows must not add a second row,
    // so guest:3 appears once.
    rig.room->trackSubscribed(MediaTrackKind::video, "guest:3", "Cy", true); // before its connect
    rig.room->participantConnected("guest:3", "Cy");
    rig.room->participantDisconnected("guest:2");
    // Someone who was never on the roster leaves, which must change nothing.
    rig.room->participantDisconnected("guest:unknown");
    rig.settle();

    EXPECT_EQ(rosterIDs(*rig.client), (QStringList{"guest:1", "guest:3"}));
    EXPECT_EQ(appeared, (std::vector<QString>{"guest:1", "guest:2", "guest:3"}));
    // Guests 1, 2 and 3 were present together before guest:2 left, so the peak stays 3 although
    // two remain.
    EXPECT_EQ(rig.client->peakGuests(), 3);
    const CallGuestStatus& cy = rig.client->guests()[1];
    EXPECT_EQ(cy.name, "Cy");
    EXPECT_TRUE(cy.hasVideo);
    EXPECT_TRUE(cy.camMuted);
    EXPECT_FALSE(cy.hasAudio);
}

TEST(CallRosterTest, AGuestWithoutANameIsGuest)
{
    CallRig rig;
    ASSERT_TRUE(rig.startLive());
    rig.room->participantConnected("guest:x", "");
    rig.settle();
    ASSERT_EQ(rig.client->guests().size(), 1u);
    EXPECT_EQ(rig.client->guests()[0].name, "Guest");
}

TEST(CallRosterTest, QualityMuteAndReconnectionFollowTheRoom)
{
    CallRig rig;
    ASSERT_TRUE(rig.startLive());
    rig.room->participantConnected("guest:a", "A");
    rig.room->trackSubscribed(MediaTrackKind::audio, "guest:a", "A");
    rig.room->connectionQualityChanged("guest:a", ConnectionQuality::good);
    // Quality for an unknown identity must neither add a row nor touch guest:a, whose quality
    // stays good.
    rig.room->connectionQualityChanged("guest:nobody", ConnectionQuality::poor);
    // This concerns the camera: camMuted turns true while micMuted stays false, although the guest
    // has only an audio track.
    rig.room->trackMuteChanged("guest:a", true, true);
    rig.room->reconnecting();
    rig.settle();
    const CallGuestStatus& a = rig.client->guests().at(0);
    EXPECT_EQ(a.quality, ConnectionQuality::good);
    EXPECT_TRUE(a.camMuted);
    EXPECT_FALSE(a.micMuted);
    EXPECT_TRUE(a.hasAudio);
    EXPECT_EQ(rig.client->state(), AbstractCallClient::State::reconnecting);
    // A call that is reconnecting still counts as active.
    EXPECT_TRUE(rig.client->isActive());
    rig.room->reconnected();
    rig.settle();
    EXPECT_EQ(rig.client->state(), AbstractCallClient::State::live);
}

QJsonObject packetAt(const FakeMediaRoom::Record& record, std::size_t index)
{
    // A payload that is no JSON object gives an empty object, so a comparison fails instead of
    // crashing.
    return QJsonDocument::fromJson(record.packets.at(index).payload).object();
}

TEST(CallRosterTest, HeldGuestsAreAdmittedThroughTheirMixerStrip)
{
    CallRig rig;
    AudioCaptureEngine engine;
    rig.client->setAudioEngine(&engine);
    rig.client->setHoldGuestsOnJoin(true);
    ASSERT_TRUE(rig.startLive());
    // Quotes and a line break in the identity show that it is escaped in the packet and comes back
    // unchanged when parsed.
    const QString identity = QStringLiteral("guest:\"quoted\"\n");
    rig.room->participantConnected(identity, "Dee");
    rig.room->trackSubscribed(MediaTrackKind::audio, identity, "Dee");
    rig.settle();
    ASSERT_TRUE(rig.client->guests().at(0).held);
    ASSERT_EQ(rig.room->record().packets.size(), 1u);
    const auto first = rig.room->record().packets[0];
    EXPECT_TRUE(first.reliable);
    EXPECT_TRUE(first.destinations.isEmpty());
    EXPECT_TRUE(first.topic.isEmpty());
    EXPECT_EQ(packetAt(rig.room->record(), 0),
              (QJsonObject{{"t", "mic"}, {"id", identity}, {"live", "0"}}));

    std::shared_ptr<AudioTrack> strip;
    // The strip is found by its input's device UID, "call:" plus the identity; tracks without an
    // input are passed over.
    for (const auto& track : engine.tracks())
        if (track->input() && track->input()->deviceUID == "call:" + identity)
            strip = track;
    ASSERT_TRUE(strip);
    EXPECT_TRUE(strip->isMuted());
    // Unmuting is what admits the guest. The second packet is expected at once, with no settle()
    // in between.
    strip->setIsMuted(false);
    ASSERT_EQ(rig.room->record().packets.size(), 2u);
    EXPECT_EQ(packetAt(rig.room->record(), 1).value("live").toString(), "1");
    EXPECT_FALSE(rig.client->guests().at(0).held);

    // The guest's strip goes with the guest.
    rig.room->participantDisconnected(identity);
    rig.settle();
    EXPECT_TRUE(std::none_of(engine.tracks().begin(), engine.tracks().end(),
                             [](const auto& t) { return t->isTransient; }));
}

TEST(CallRosterTest, KickingAGuestAsksTheServiceOnlyWithARoom)
{
    CallRig rig;
    rig.client->kickGuest("guest:a");
    // Gives a request sent by mistake time to arrive; without the wait a count of 0 would prove
    // little.
    QTest::qWait(50);
    EXPECT_EQ(rig.service.count("/call/rooms/kick"), 0);
    ASSERT_TRUE(rig.startLive());
    rig.client->kickGuest("guest:a");
    ASSERT_TRUE(test::waitUntil([&] { return rig.service.count("/call/rooms/kick") == 1; }, std::chrono::seconds(30)));
    const QJsonObject body = rig.service.requests().back().body;
    EXPECT_EQ(body.value("identity").toString(), "guest:a");
    // The room name comes from the rig's scripted reply to /call/rooms.
    EXPECT_EQ(body.value("room").toString(), "rm_1");
    EXPECT_EQ(body.value("accountKey").toString(), test::kCallTestAccountKey);
    EXPECT_TRUE(rig.logIsClean());
}

} // namespace
} // namespace kb
