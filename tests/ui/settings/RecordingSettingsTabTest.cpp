// The Recording settings tab: the bit-rate estimate and the kbit/s field with its bounds,
// the rows each codec shows, the reactions to format changes (encoder measurement, output
// reconciliation) and their absence where they must not run, the disk rows' precedence,
// the folder chooser, a relative folder refused by the recording start, and the call
// caption's host.

#include "StudioFixture.h"
#include "support/TestSupport.h"

#include "app/output/VideoOutputController.h"
#include "app/state/AppState.h"
#include "ui/settings/BitrateField.h"
#include "ui/settings/ContactLinks.h"
#include "ui/settings/MeasurementRow.h"
#include "ui/settings/RecordingSettingsTab.h"
#include "ui/settings/RecordingSettingsText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kb {
namespace {

using Preset = RecordingQuality::BitratePreset;
using Resolution = RecordingQuality::ResolutionOption;
using FrameRate = RecordingQuality::FrameRateOption;

// Remembers the order of the reconciliations the tab asks for.
class CountingOutputs final : public VideoOutputController {
public:
    void reconcileNDI() override { calls << QStringLiteral("ndi"); }
    void reconcileDeckLink() override { calls << QStringLiteral("decklink"); }
    // A list of names instead of a counter, so a test can check the order as well as the number.
    // One format change adds two entries.
    QStringList calls;
};

// The other fields keep their defaults. An empty preset stands for a quality where none was
// chosen, which the tab shows as medium.
RecordingQuality format1080p25(std::optional<Preset> preset)
{
    RecordingQuality quality;
    quality.resolution = Resolution::hd1080;
    quality.frameRate = FrameRate::fps25;
    quality.bitratePreset = preset;
    return quality;
}

class RecordingSettingsTabTest : public testing::Test {
protected:
    AppSettings& settings() { return fixture.state().settings(); }
    // The tab is made on request and not in a set-up step, because many tests must store a codec
    // or quality before it opens.
    std::unique_ptr<RecordingSettingsTab> makeTab()
    {
        return std::make_unique<RecordingSettingsTab>(fixture.state(), outputs, fixture.prompts);
    }
    // Selecting the old text first makes the typed keys replace it, and Return commits the field
    // as a user would.
    static void type(QLineEdit& field, const QString& text)
    {
        field.selectAll();
        QTest::keyClicks(&field, text);
        QTest::keyClick(&field, Qt::Key_Return);
    }

    // With the demonstration test patterns once started, for the tests that need sources.
    test::StudioFixture fixture;
    CountingOutputs outputs;
};

TEST(RecordingSettingsTextTest, BitrateEstimatesAndDiskEstimate)
{
    struct Case {
        VideoCodecOption codec;
        Preset preset;
        std::int64_t mbps;
    };
    // At 1080p25 the HEVC presets double from step to step: 4, 8, 16 Mbit/s. H.264 needs 12 where
    // HEVC needs 8.
    for (const Case c : {Case{VideoCodecOption::h264, Preset::medium, 12}, Case{VideoCodecOption::hevc, Preset::medium, 8},
                         Case{VideoCodecOption::hevc, Preset::low, 4}, Case{VideoCodecOption::hevc, Preset::high, 16}})
        EXPECT_EQ(RecordingSettingsText::bitrateEstimateMbps(c.codec, format1080p25(c.preset)), c.mbps);

    const RecordingQuality medium = format1080p25(Preset::medium);
    // 12 Mbit/s is 1.5 MB/s, or 5.4 GB an hour for one stream. Two sources plus the program make
    // three streams: 3 x 5.4 = 16.2 GB. With no sources the estimate uses one plus the program: 2
    // x 5.4 = 10.8 GB.
    EXPECT_EQ(RecordingSettingsText::diskEstimateText(VideoCodecOption::h264, medium, 2),
              QStringLiteral("~16.2 GB/time ved 2 kilder + program"));
    // No sources counts one.
    EXPECT_EQ(RecordingSettingsText::diskEstimateText(VideoCodecOption::h264, medium, 0),
              QStringLiteral("~10.8 GB/time ved 1 kilder + program"));
}

TEST(RecordingSettingsTextTest, KbitFieldTakesDigitsOnlyWithinTheRecordingsRange)
{
    struct Case {
        const char* text;
        // Empty means the text is refused, which is different from a number outside the range:
        // that one is moved to the nearest bound.
        std::optional<std::int64_t> kbit;
    };
    // The range is 500 to 1,000,000 kbit/s, so 300 becomes 500 and 3,000,000 becomes 1,000,000. A
    // number too long for 64 bits also ends at the upper bound instead of failing. "-700" is
    // refused and not raised to 500, because a sign is not a digit. Surrounding spaces are
    // dropped, while separators and non-Latin digits are refused.
    const std::vector<Case> cases{
        {"12345", 12345}, {" 800 ", 800}, {"300", 500}, {"0", 500}, {"3000000", 1'000'000},
        {"99999999999999999999999999", 1'000'000}, {"", std::nullopt}, {"12a", std::nullopt},
        {"-700", std::nullopt}, {"1,000", std::nullopt}, {"1.5", std::nullopt}, {"\u0661\u0662", std::nullopt},
    };
    // The last text holds characters outside Latin-1, so the table is read as UTF-8.
    for (const auto& c : cases)
        EXPECT_EQ(RecordingSettingsText::parseKbitPerSecond(QString::fromUtf8(c.text)), c.kbit) << c.text;
}

TEST_F(RecordingSettingsTabTest, ProResShowsOnlyItsCaptionAndHevcShowsTheBitrateRows)
{
    settings().setCodec(VideoCodecOption::proRes422LT);
    const auto tab = makeTab();
    EXPECT_EQ(tab->codecPicker().currentText(), QStringLiteral("ProRes 422 LT"));
    EXPECT_EQ(tab->codecPicker().count(), 5);
    EXPECT_TRUE(tab->isRowShown(tab->proResCaption()));
    // The preset buttons share a parent widget, and that parent is the form's row. Asking about
    // one button's parent therefore covers the whole set.
    EXPECT_FALSE(tab->isRowShown(*tab->bitrateButton(Preset::low).parentWidget()));
    EXPECT_FALSE(tab->isRowShown(tab->kbitField()));
    EXPECT_FALSE(tab->isRowShown(tab->bitrateCaption()));
    EXPECT_FALSE(tab->isRowShown(tab->encoderRow()));
    EXPECT_FALSE(tab->isRowShown(tab->encoderWarning()));

    // The codec is changed in the settings and not in the picker, so these checks also show that
    // an open tab follows changes made elsewhere.
    settings().setCodec(VideoCodecOption::hevc);
    settings().setQuality(format1080p25(Preset::high));
    EXPECT_FALSE(tab->isRowShown(tab->proResCaption()));
    EXPECT_TRUE(tab->isRowShown(*tab->bitrateButton(Preset::high).parentWidget()));
    EXPECT_TRUE(tab->bitrateButton(Preset::high).isChecked());
    EXPECT_TRUE(tab->isRowShown(tab->bitrateCaption()));
    // The figure is the HEVC high estimate for 1080p25 from the table above.
    EXPECT_EQ(tab->bitrateCaption().text(),
              QStringLiteral("\u2248 16 Mbit/s per camera at the current resolution and frame rate"));
    // The caption and the kbit/s field take turns: presets show the estimate, and Custom shows the
    // field instead.
    EXPECT_FALSE(tab->isRowShown(tab->kbitField()));
    EXPECT_TRUE(tab->isRowShown(tab->encoderRow()));
    EXPECT_EQ(tab->encoderRow().status().text(), QStringLiteral("Not measured"));
    // 412.9 is shown as 412, so the fraction is cut off and not rounded up to a speed that was not
    // reached.
    fixture.rig().encoder->setMeasured(VideoCodecOption::hevc, 412.9);
    EXPECT_EQ(tab->encoderRow().status().text(), QStringLiteral("\u2248 412 fps in total at 1080p"));
    // A running measurement hides the earlier result and disables the button, so a second one
    // cannot be started from here.
    fixture.rig().encoder->setMeasuring(true);
    EXPECT_EQ(tab->encoderRow().status().text(), QStringLiteral("Measuring\u2026"));
    EXPECT_FALSE(tab->encoderRow().button().isEnabled());
}

TEST_F(RecordingSettingsTabTest, CustomStartsAt25MbitAndTheFieldHoldsItsBounds)
{
    settings().setCodec(VideoCodecOption::h264);
    // No preset and no manual rate are stored, which is the case where Custom has to supply its
    // own starting value.
    settings().setQuality(format1080p25(std::nullopt));
    const auto tab = makeTab();
    EXPECT_TRUE(tab->bitrateButton(Preset::medium).isChecked());

    tab->bitrateButton(Preset::custom).click();
    EXPECT_EQ(settings().quality().bitratePreset, Preset::custom);
    // The setting is in Mbit/s and the field in kbit/s, so 25.0 here appears as "25000" in the
    // field.
    EXPECT_EQ(settings().quality().manualBitrateMbps, 25.0);
    EXPECT_TRUE(tab->isRowShown(tab->kbitField()));
    EXPECT_FALSE(tab->isRowShown(tab->bitrateCaption()));
    EXPECT_EQ(tab->kbitField().text(), QStringLiteral("25000"));

    struct Case {
        const char* typed;
        double storedMbps;
        const char* shown;
    };
    // The cases build on each other. "300" is raised to 500 kbit/s and stored as 0.5 Mbit/s, and
    // "3000000" is cut to 1,000,000 and stored as 1000. The last two change nothing, so they still
    // expect the 1000 of the case before, and the field shows the stored rate again.
    for (const Case c : {Case{"300", 0.5, "500"}, Case{"12345", 12.345, "12345"}, Case{"3000000", 1000, "1000000"},
                         Case{"lots", 1000, "1000000"}, Case{"", 1000, "1000000"}}) {
        type(tab->kbitField(), QString::fromLatin1(c.typed));
        // A missing rate turns into -1, which matches no case, so it is reported as a mismatch.
        EXPECT_DOUBLE_EQ(settings().quality().manualBitrateMbps.value_or(-1), c.storedMbps) << c.typed;
        EXPECT_EQ(tab->kbitField().text(), QString::fromLatin1(c.shown)) << c.typed;
    }

    // Low keeps the manual rate for the next Custom.
    tab->bitrateButton(Preset::low).click();
    EXPECT_EQ(settings().quality().manualBitrateMbps, 1000.0);
    EXPECT_TRUE(tab->isRowShown(tab->bitrateCaption()));
    // Custom starts at 25 Mbit/s when no manual rate is stored. Here 1000 was kept, so the field
    // returns with 1000000.
    tab->bitrateButton(Preset::custom).click();
    EXPECT_EQ(tab->kbitField().text(), QStringLiteral("1000000"));
}

TEST_F(RecordingSettingsTabTest, FormatChangesReconcileNdiBeforeDeckLinkAndCodecChangesMeasure)
{
    // ProRes needs no encoder measurement, which is why the encoder's request list can be expected
    // to be empty after opening.
    settings().setCodec(VideoCodecOption::proRes422);
    const auto tab = makeTab();
    // Nothing runs for the values the tab opened with.
    EXPECT_TRUE(outputs.calls.isEmpty());
    EXPECT_TRUE(fixture.rig().encoder->askedFor.empty());

    // The index is looked up by text, so the test does not depend on the order of the entries. The
    // signal is emitted by hand because Qt sends it for a user's choice and not for an index set
    // by code.
    emit tab->resolutionPicker().activated(tab->resolutionPicker().findText(QStringLiteral("720p")));
    EXPECT_EQ(settings().quality().resolution, Resolution::hd720);
    EXPECT_EQ(outputs.calls, (QStringList{QStringLiteral("ndi"), QStringLiteral("decklink")}));
    emit tab->frameRatePicker().activated(tab->frameRatePicker().findText(QStringLiteral("50 fps")));
    EXPECT_EQ(outputs.calls.size(), 4);
    // The first two calls belong to the resolution change, so the second pair starts at index 2.
    // NDI comes before the card in both.
    EXPECT_EQ(outputs.calls.mid(2), (QStringList{QStringLiteral("ndi"), QStringLiteral("decklink")}));

    // A preset, or the same format stored again, reconciles nothing.
    settings().setCodec(VideoCodecOption::hevc);
    tab->bitrateButton(Preset::high).click();
    // The empty edit stores an unchanged quality, to show that the tab compares the format and
    // does not react to the mere act of storing.
    settings().editQuality([](RecordingQuality&) {});
    EXPECT_EQ(outputs.calls.size(), 4);

    // One request in total: the switch to HEVC asked for it, while the preset click and the empty
    // edit after it did not.
    EXPECT_EQ(fixture.rig().encoder->askedFor, std::vector<VideoCodecOption>{VideoCodecOption::hevc});
    // The earlier codec change went through the settings and this one goes through the picker.
    // Both routes have to lead to a measurement.
    emit tab->codecPicker().activated(tab->codecPicker().findText(QStringLiteral("H.264")));
    EXPECT_EQ(settings().codec(), VideoCodecOption::h264);
    EXPECT_EQ(fixture.rig().encoder->askedFor.back(), VideoCodecOption::h264);
}

TEST_F(RecordingSettingsTabTest, ChooserCancelChangesNothingAndAChosenFolderIsStoredAndMeasured)
{
    const QString before = settings().storagePath();
    const auto tab = makeTab();
    // The answer is queued before the click that opens the chooser. An empty optional stands for
    // Cancel.
    fixture.prompts.script(std::optional<QString>());
    tab->chooseButton().click();
    ASSERT_EQ(fixture.prompts.questions().size(), 1u);
    EXPECT_EQ(fixture.prompts.questions().back().file.title, QStringLiteral("Choose Recording Folder"));
    EXPECT_EQ(settings().storagePath(), before);
    // The disk is asked about a folder when one is chosen, so after a cancel nothing may have been
    // requested.
    EXPECT_TRUE(fixture.rig().disk->askedFor.isEmpty());

    const QString chosen = fixture.rig().dir.filePath(QStringLiteral("Elsewhere"));
    fixture.prompts.script(std::optional<QString>(chosen));
    tab->chooseButton().click();
    EXPECT_EQ(settings().storagePath(), chosen);
    EXPECT_EQ(tab->folderField().text(), chosen);
    // Comparing the whole list shows that the chosen folder was measured once and that the
    // cancelled attempt added nothing.
    EXPECT_EQ(fixture.rig().disk->askedFor, QStringList{chosen});
}

TEST_F(RecordingSettingsTabTest, WhileRecordingNothingMeasuresAndARelativeFolderIsRefused)
{
    ASSERT_TRUE(fixture.useSources(1));
    test::AppStateRig& rig = fixture.rig();
    // An absolute folder is stored first, so the problem row that appears later can come from the
    // typed text alone.
    settings().setStoragePath(rig.storagePath());
    settings().setCodec(VideoCodecOption::h264);
    const auto tab = makeTab();

    // A relative folder is stored as typed, shown in red, and refused by the start.
    type(tab->folderField(), QStringLiteral("Movies"));
    EXPECT_EQ(settings().storagePath(), QStringLiteral("Movies"));
    EXPECT_TRUE(tab->isRowShown(tab->folderProblem()));
    EXPECT_EQ(tab->folderProblem().text(), QStringLiteral("Choose an absolute folder (starting with / or ~)."));
    EXPECT_EQ(tab->folderProblem().property("tone").toInt(), 2);
    // The start checks the folder itself and does not rely on the tab, since the setting was
    // stored in spite of the warning.
    fixture.state().toggleRecording();
    EXPECT_FALSE(fixture.state().recorder().isRecording());
    // The recorder's message ends with the same sentence the tab shows. A missing error becomes an
    // empty text, which fails the comparison.
    EXPECT_EQ(fixture.state().recorder().lastError().value_or(QString()),
              QStringLiteral("Recording could not start: Choose an absolute folder (starting with / or ~)."));

    // The folder is corrected in the settings and not in the field, and the open tab has to drop
    // its warning in response. The recording below needs this valid folder to start.
    settings().setStoragePath(rig.storagePath());
    EXPECT_FALSE(tab->isRowShown(tab->folderProblem()));
    ASSERT_TRUE(fixture.setRecording(true));
    EXPECT_FALSE(tab->encoderRow().button().isEnabled());
    EXPECT_FALSE(tab->diskRow().button().isEnabled());
    // Earlier codec settings may have left requests in the list. Clearing it makes the later check
    // cover just the change made during the recording.
    rig.encoder->askedFor.clear();
    emit tab->codecPicker().activated(tab->codecPicker().findText(QStringLiteral("HEVC (H.265)")));
    // The new codec is still stored while recording. What is held back is the measurement.
    EXPECT_EQ(settings().codec(), VideoCodecOption::hevc);
    EXPECT_TRUE(rig.encoder->askedFor.empty());
    // The buttons have to come back when the recording ends, without the tab being rebuilt.
    ASSERT_TRUE(fixture.setRecording(false));
    EXPECT_TRUE(tab->encoderRow().button().isEnabled());
    EXPECT_TRUE(tab->diskRow().button().isEnabled());
}

TEST_F(RecordingSettingsTabTest, DiskWarningBeatsTheDiskError)
{
    ASSERT_TRUE(fixture.useSources(2));
    settings().setCodec(VideoCodecOption::h264);
    settings().setQuality(format1080p25(Preset::medium));
    const auto tab = makeTab();
    EXPECT_EQ(tab->diskEstimate().text(), QStringLiteral("~16.2 GB/time ved 2 kilder + program"));

    fixture.rig().disk->setError(QStringLiteral("Disk speed test failed: Permission denied"));
    EXPECT_TRUE(tab->isRowShown(tab->diskError()));
    EXPECT_EQ(tab->diskError().text(), QStringLiteral("Disk speed test failed: Permission denied"));
    // A failed test gives no speed, so the status row stays at its text for no result while the
    // error has a row of its own.
    EXPECT_EQ(tab->diskRow().status().text(), QStringLiteral("Not measured"));

    // Too slow for three streams of 1.5 MB/s: the orange warning alone.
    fixture.rig().disk->setMeasured(2e6);
    // Two sources and the program need 3 x 1.5 = 4.5 MB/s, and 2 MB/s is below that. The assertion
    // also guards the dereference of the warning further down.
    ASSERT_TRUE(fixture.state().diskSpeedWarning().has_value());
    EXPECT_TRUE(tab->isRowShown(tab->diskWarning()));
    EXPECT_FALSE(tab->isRowShown(tab->diskError()));
    EXPECT_EQ(tab->diskWarning().text(), *fixture.state().diskSpeedWarning());
    EXPECT_EQ(tab->diskRow().status().text(), QStringLiteral("2 MB/s"));
    // The measured speed is marked too, so the status row itself shows that the figure is too low.
    EXPECT_EQ(tab->diskRow().status().property("tone").toInt(), 1);
}

// The remote-guest caption names the call service's host as the build sets it, the host
// of the account page that "Buy more minutes" opens.
TEST_F(RecordingSettingsTabTest, CallCaptionNamesTheBuildsCallHost)
{
    const auto tab = makeTab();
    // The expected host is read from the same link the account page uses, so the test holds for
    // whichever host a build sets.
    const QString host = ContactLinks::callAccountURL().host();
    // An empty host would leave the comparison below with no name to look for.
    ASSERT_FALSE(host.isEmpty());
    QStringList captions;
    // `findChildren` searches nested widgets as well, so the caption is found wherever the form
    // places it.
    for (const QLabel* label : tab->findChildren<QLabel*>()) {
        if (label->text().startsWith(QLatin1String("Enable remote guests via ")))
            captions << label->text();
    }
    ASSERT_EQ(captions.size(), 1);
    // ". Adds" has to follow the host directly, which rules out a scheme, port or path in the
    // visible text.
    EXPECT_TRUE(captions[0].startsWith(QStringLiteral("Enable remote guests via ") + host + QStringLiteral(". Adds")))
        << captions[0].toStdString();
}

} // namespace
} // namespace kb
