// The Audio settings tab: device badges and details, the channel entries of a send, a
// channel choice written mono first and then offset, stored devices that are not listed,
// and loading the tab without writing anything.

#include "StudioFixture.h"
#include "support/TestSupport.h"

#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "platform/UserDefaults.h"
#include "platform/audio/virtual/VirtualAudioSystem.h"
#include "ui/settings/AudioSendRows.h"
#include "ui/settings/AudioSettingsTab.h"
#include "ui/settings/AudioSettingsText.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

namespace kb {
namespace {

using AudioSettingsText::ChannelEntry;

// Pins both directions of the channel code: the entries offered for a channel count, and the
// parsing of a stored choice back into mono and offset.
TEST(AudioSettingsTextTest, ChannelEntriesPairsFirstThenEveryChannel)
{
    // Flattens the entries to "text=choice", so one string comparison covers their number, order,
    // wording and code. The text counts channels from 1 and the choice from 0: "3-4 (stereo)"
    // carries p2, "4 (mono)" carries m3.
    const auto texts = [](std::int64_t n) {
        QStringList shown;
        for (const ChannelEntry& entry : AudioSettingsText::channelEntries(n))
            shown << entry.text + QLatin1Char('=') + entry.choice;
        return shown.join(QStringLiteral(", "));
    };
    EXPECT_EQ(texts(0), QString());
    EXPECT_EQ(texts(1), QStringLiteral("1 (mono)=m0"));
    EXPECT_EQ(texts(2), QStringLiteral("1-2 (stereo)=p0, 1 (mono)=m0, 2 (mono)=m1"));
    // Pairs start at even offsets and need both channels, so the third channel has no pair and
    // appears as mono alone.
    EXPECT_EQ(texts(3), QStringLiteral("1-2 (stereo)=p0, 1 (mono)=m0, 2 (mono)=m1, 3 (mono)=m2"));
    EXPECT_EQ(texts(4), QStringLiteral("1-2 (stereo)=p0, 3-4 (stereo)=p2, 1 (mono)=m0, 2 (mono)=m1, 3 (mono)=m2, "
                                       "4 (mono)=m3"));

    struct Case {
        const char* choice;
        bool mono;
        std::int64_t offset;
    };
    // Parsing does not fail. The leading m alone decides mono, and a missing, unreadable or
    // negative number becomes offset 0: "mx" gives mono at 0, "p-2" gives stereo at 0, and an
    // empty choice gives stereo at 0.
    for (const Case c : {Case{"m3", true, 3}, Case{"p0", false, 0}, Case{"p12", false, 12}, Case{"m", true, 0},
                         Case{"mx", true, 0}, Case{"", false, 0}, Case{"p-2", false, 0}}) {
        const auto parsed = AudioSettingsText::parseChannelChoice(QString::fromLatin1(c.choice));
        EXPECT_EQ(parsed.mono, c.mono) << c.choice;
        EXPECT_EQ(parsed.offset, c.offset) << c.choice;
    }
    EXPECT_EQ(AudioSettingsText::channelChoice(true, 1), QStringLiteral("m1"));
    EXPECT_EQ(AudioSettingsText::channelChoice(false, 2), QStringLiteral("p2"));
}

// The clock master is the first of several open devices. A device open by itself is active but
// gets no master badge, as there is no other device to clock, and one outside the list gets
// neither.
TEST(AudioSettingsTextTest, BadgesAndDetails)
{
    const QStringList two{QStringLiteral("a"), QStringLiteral("b")};
    EXPECT_TRUE(AudioSettingsText::deviceBadges(QStringLiteral("a"), two).clockMaster);
    EXPECT_TRUE(AudioSettingsText::deviceBadges(QStringLiteral("a"), two).active);
    EXPECT_FALSE(AudioSettingsText::deviceBadges(QStringLiteral("b"), two).clockMaster);
    EXPECT_TRUE(AudioSettingsText::deviceBadges(QStringLiteral("b"), two).active);
    EXPECT_FALSE(AudioSettingsText::deviceBadges(QStringLiteral("a"), {QStringLiteral("a")}).clockMaster);
    EXPECT_FALSE(AudioSettingsText::deviceBadges(QStringLiteral("c"), two).active);

    EXPECT_EQ(AudioSettingsText::deviceDetailText(1, 48000), QStringLiteral("1 channel \u00b7 48000 Hz"));
    EXPECT_EQ(AudioSettingsText::deviceDetailText(0, 48000), QStringLiteral("0 channels \u00b7 48000 Hz"));
    // The rate is cut, not rounded: 44100.9 shows as 44100.
    EXPECT_EQ(AudioSettingsText::deviceDetailText(8, 44100.9), QStringLiteral("8 channels \u00b7 44100 Hz"));
}

// Runs the tab against a real engine on virtual devices. The members are built in the order
// declared, and that order matters: the virtual system exists first, then takes over as the audio
// system, and only then is the studio built. Teardown runs the other way, so the studio is gone
// before the override ends.
class AudioSettingsTabTest : public testing::Test {
protected:
    AudioCaptureEngine& engine() { return fixture.state().audioEngine(); }
    QString uid(const char* name) { return VirtualAudioSystem::uidForName(QString::fromLatin1(name)); }
    // Every device row's value as shown, "<name>: <texts>".
    static QStringList deviceRows(const AudioSettingsTab& tab)
    {
        QStringList rows;
        QFormLayout& form = tab.deviceRows();
        for (int row = 0; row < form.rowCount(); ++row) {
            QStringList texts;
            // Collects every label inside the value widget, so badges and detail text end up in
            // one string and a test can look for a badge with a plain search.
            for (const QLabel* label : form.itemAt(row, QFormLayout::FieldRole)->widget()->findChildren<QLabel*>())
                texts << label->text();
            // The cast relies on the form's label column holding QLabels.
            rows << static_cast<QLabel*>(form.itemAt(row, QFormLayout::LabelRole)->widget())->text()
                        + QStringLiteral(": ") + texts.join(QLatin1Char(' '));
        }
        return rows;
    }

    // The two numbers are input and output channels. Desk, Interface and Mute have inputs and so
    // appear in the tab's device rows; Phones and Wide have outputs only and serve as send targets
    // with two and four channels.
    std::shared_ptr<VirtualAudioSystem> audio = std::make_shared<VirtualAudioSystem>(
        std::vector<VirtualDeviceSetup>{{QStringLiteral("Desk"), 1, 0},
                                       {QStringLiteral("Interface"), 2, 0},
                                       {QStringLiteral("Mute"), 1, 0},
                                       {QStringLiteral("Phones"), 0, 2},
                                       {QStringLiteral("Wide"), 0, 4}},
        VirtualAudioSystem::Clocking::manual);
    AudioSystem::ScopedOverride useAudio{audio};
    test::StudioFixture fixture{test::StudioFixture::Options{false}};
};

TEST_F(AudioSettingsTabTest, BadgesFollowTheOpenDevices)
{
    engine().refreshDevices();
    AudioSettingsTab tab(fixture.state());
    // Nothing is open before the engine starts, so the active input reads as a dash.
    EXPECT_EQ(tab.activeInput().text(), QStringLiteral("\u2013"));
    EXPECT_EQ(deviceRows(tab), (QStringList{QStringLiteral("Desk: 1 channel \u00b7 48000 Hz"),
                                            QStringLiteral("Interface: 2 channels \u00b7 48000 Hz"),
                                            QStringLiteral("Mute: 1 channel \u00b7 48000 Hz")}));

    // Tracks on two devices: an aggregate clocked by the first.
    engine().applyTrackPresets({{QStringLiteral("Host"), AudioInputSelection{uid("Interface"), 0}, true, 0, 0, 1, false},
                                {QStringLiteral("Guest"), AudioInputSelection{uid("Desk"), 0}, true, 0, 1, 1, false}});
    engine().start();
    ASSERT_TRUE(engine().isRunning());
    ASSERT_EQ(engine().activeDeviceUIDs().size(), 2);
    // The master is taken from the engine's own list, so the test does not depend on which of the
    // two devices the engine puts first.
    const QString master = engine().activeDeviceUIDs().front() == uid("Desk") ? QStringLiteral("Desk")
                                                                               : QStringLiteral("Interface");
    for (const QString& row : deviceRows(tab)) {
        // The colon is part of the match, so a device whose name merely begins with the master's
        // could not be taken for it.
        const bool isMaster = row.startsWith(master + QLatin1Char(':'));
        // No track uses Mute, which makes it the row that must stay without the ACTIVE badge while
        // the other two have it.
        const bool isMute = row.startsWith(QStringLiteral("Mute:"));
        EXPECT_EQ(row.contains(QStringLiteral("CLOCK MASTER")), isMaster) << qPrintable(row);
        EXPECT_EQ(row.contains(QStringLiteral("ACTIVE")), !isMute) << qPrintable(row);
    }
    EXPECT_FALSE(tab.activeInput().text().isEmpty());
    EXPECT_NE(tab.activeInput().text(), QStringLiteral("\u2013"));
    EXPECT_TRUE(tab.restartButton().isEnabled());
}

TEST_F(AudioSettingsTabTest, ChannelChoiceWritesMonoFirstThenOffset)
{
    engine().refreshDevices();
    // Set before the tab is built, so the checks that follow cover how the tab reads a stored
    // device. Two outputs give one pair and two mono entries, hence the count of 3.
    engine().setCallSendDeviceUID(uid("Phones"));
    AudioSettingsTab tab(fixture.state());
    QComboBox& channels = *tab.callRows().channelPicker();
    ASSERT_TRUE(tab.callRows().channelsShown());
    EXPECT_TRUE(tab.callRows().volumeShown());
    EXPECT_EQ(channels.count(), 3);
    EXPECT_EQ(channels.currentData().toString(), QStringLiteral("p0"));

    QStringList seen;
    // Records the engine's mono flag and offset at each change signal, which makes the state
    // between the two writes visible.
    QObject::connect(&engine(), &AudioCaptureEngine::sendSettingsChanged, [&] {
        seen << AudioSettingsText::channelChoice(engine().callSendMono(), engine().callSendChannelOffset());
    });
    // Emitted by hand because QComboBox sends activated for a user's choice and not when the index
    // is set from code.
    emit channels.activated(channels.findData(QStringLiteral("m1")));
    // From p0 to m1 the mono flag is written first, giving m0, and the offset then completes m1.
    // Anything listening to the signal sees that halfway state, so swapping the writes would show
    // p1 here instead.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("m0"), QStringLiteral("m1")}));
    EXPECT_EQ(channels.currentData().toString(), QStringLiteral("m1"));
    seen.clear();
    emit channels.activated(channels.findData(QStringLiteral("p0")));
    // The way back runs in the same order: m1 first becomes p1, then p0.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("p1"), QStringLiteral("p0")}));
    EXPECT_FALSE(engine().callSendMono());
    EXPECT_EQ(engine().callSendChannelOffset(), 0);

    // A four-channel device offers its two pairs and four channels.
    QComboBox& output = tab.callRows().outputPicker();
    // Changing the device rebuilds the channel list of the same picker: two pairs and four mono
    // entries make 6.
    emit output.activated(output.findData(uid("Wide")));
    EXPECT_EQ(engine().callSendDeviceUID(), uid("Wide"));
    EXPECT_EQ(channels.count(), 6);
    // Entry 0 means no device, which the engine stores as nullopt; the channel and volume rows
    // then go away.
    emit output.activated(0);
    EXPECT_EQ(engine().callSendDeviceUID(), std::nullopt);
    EXPECT_FALSE(tab.callRows().channelsShown());
    EXPECT_FALSE(tab.callRows().volumeShown());
}

// Stored devices that are not plugged in must survive a look at the settings: the tab shows no
// choice for them and leaves the stored values as they are.
TEST_F(AudioSettingsTabTest, UnknownDevicesChooseNothingAndShowingWritesNothing)
{
    engine().refreshDevices();
    engine().setMonitorDeviceUID(QStringLiteral("gone:monitor"));
    engine().setCallSendDeviceUID(QStringLiteral("gone:call"));
    engine().setSoundboardSendVolume(0.25);
    // Copied after the setters above and before the tab exists, so any difference found later
    // comes from building or reading the tab.
    std::map<QString, std::optional<nlohmann::json>> stored;
    for (const QString& key : fixture.rig().defaults.keys())
        stored[key] = fixture.rig().defaults.value(key);

    AudioSettingsTab tab(fixture.state());
    // An index of -1 keeps "not listed" apart from entry 0, which would wrongly say that
    // monitoring was switched off.
    EXPECT_EQ(tab.monitorRows().outputPicker().currentIndex(), -1);
    EXPECT_EQ(tab.monitorRows().outputPicker().itemText(0), QStringLiteral("No monitoring"));
    // The monitor's volume follows only its stored device; the call send's rows need a
    // listed one.
    EXPECT_TRUE(tab.monitorRows().volumeShown());
    EXPECT_EQ(tab.callRows().outputPicker().currentIndex(), -1);
    EXPECT_FALSE(tab.callRows().channelsShown());
    EXPECT_FALSE(tab.callRows().volumeShown());
    // No soundboard device was stored, so this picker does rest on entry 0. Its slider works in
    // thousandths: 0.25 shows as 250.
    EXPECT_EQ(tab.soundboardRows().outputPicker().currentIndex(), 0);
    EXPECT_EQ(tab.soundboardRows().volumeSlider().value(), 250);

    // Finds changed values and also new keys, since looking up a new key in the copy yields an
    // empty optional that cannot equal a stored value.
    for (const QString& key : fixture.rig().defaults.keys())
        EXPECT_EQ(fixture.rig().defaults.value(key), stored[key]) << qPrintable(key);
    // Covers the case the loop cannot see, a key that was removed.
    EXPECT_EQ(fixture.rig().defaults.keys().size(), stored.size());

    // Choosing "No monitoring" switches it off and hides the volume.
    emit tab.monitorRows().outputPicker().activated(0);
    EXPECT_EQ(engine().monitorDeviceUID(), std::nullopt);
    EXPECT_FALSE(tab.monitorRows().volumeShown());
    // The slider still writes to the engine while its row is hidden and no device is chosen: 500
    // thousandths become 0.5.
    tab.monitorRows().volumeSlider().setValue(500);
    EXPECT_DOUBLE_EQ(engine().monitorVolume(), 0.5);
}

} // namespace
} // namespace kb
