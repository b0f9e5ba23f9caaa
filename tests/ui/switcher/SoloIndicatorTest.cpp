// The SOLO badge: shown while any track of the engine's list is soloed, armed or not,
// following the list as it is replaced and each listed track's flag, and drawn black on
// the yellow.

#include "StudioFixture.h"
#include "ViewTestSupport.h"

#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/AudioTrack.h"
#include "ui/kit/DesignSystem.h"
#include "ui/switcher/SoloIndicator.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

namespace kb {
namespace {

AudioTrackPreset track(const char* name, bool armed)
{
    return {QString::fromLatin1(name), std::nullopt, armed, 0, 0, 1, false};
}

TEST(SoloIndicatorTest, ShownWhileAnyListedTrackIsSoloed)
{
    test::StudioFixture fixture;
    AudioCaptureEngine& engine = fixture.state().audioEngine();
    QWidget row;
    auto* badge = new SoloIndicator(engine, &row);
    row.show();
    const auto shown = [&] { return badge->isVisibleTo(&row); };
    engine.applyTrackPresets({});
    EXPECT_FALSE(shown()); // no tracks

    engine.applyTrackPresets({track("Host", true), track("Guest", false)});
    EXPECT_FALSE(shown()); // none soloed
    const auto first = engine.tracks()[0];
    const auto unarmed = engine.tracks()[1];
    unarmed->setIsSolo(true);
    EXPECT_TRUE(shown());
    first->setIsSolo(true);
    unarmed->setIsSolo(false);
    EXPECT_TRUE(shown());
    first->setIsSolo(false);
    EXPECT_FALSE(shown());

    // A new list: the dropped tracks no longer count, the new ones do.
    first->setIsSolo(true);
    engine.applyTrackPresets({track("Host", true)});
    EXPECT_FALSE(shown());
    first->setIsSolo(false);
    first->setIsSolo(true);
    EXPECT_FALSE(shown());
    engine.tracks()[0]->setIsSolo(true);
    EXPECT_TRUE(shown());
}

TEST(SoloIndicatorTest, BlackHeavyCapitalsOnYellow)
{
    test::StudioFixture fixture;
    AudioCaptureEngine& engine = fixture.state().audioEngine();
    engine.applyTrackPresets({track("Host", false)});
    engine.tracks()[0]->setIsSolo(true);
    QWidget row;
    auto* badge = new SoloIndicator(engine, &row);
    EXPECT_EQ(SoloIndicator::text(), QStringLiteral("SOLO"));
    const QSize size = badge->sizeHint();
    QFont font = DesignSystem::sansFont(SoloIndicator::kTextPixelSize, true);
    font.setWeight(QFont::Black);
    const QFontMetrics metrics(font);
    EXPECT_EQ(size, QSize(metrics.horizontalAdvance(QStringLiteral("SOLO")) + 14, metrics.height() + 6));

    const QImage image = badge->grab().toImage();
    ASSERT_EQ(image.size(), size);
    // Yellow inside the rounded corners, black ink in the middle.
    EXPECT_TRUE(test::near(image.pixel(size.width() / 2, 1), DesignSystem::yellow(), 2));
    EXPECT_TRUE(test::near(image.pixel(3, size.height() / 2), DesignSystem::yellow(), 2));
    int black = 0;
    for (int x = 0; x < size.width(); ++x)
        black += test::near(image.pixel(x, size.height() / 2), Qt::black, 40) ? 1 : 0;
    EXPECT_GT(black, 3);
}

} // namespace
} // namespace kb
