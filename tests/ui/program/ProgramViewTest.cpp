// The program monitor as the operator sees it in each state: live, recording, no program
// source, a session played back, and a session whose movie did not open; the picture's
// frame, the REC badge and the caption, and how it follows the studio.

#include "StudioFixture.h"
#include "ViewTestSupport.h"
#include "support/TestSupport.h"

#include "app/sources/VideoRouter.h"
#include "app/state/AppState.h"
#include "ui/kit/DesignSystem.h"
#include "ui/program/ProgramView.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace kb {
namespace {

using namespace std::chrono_literals;

const QSize kSize(640, 400);

// `over` laid over `under` at the colour's own opacity.
QColor blend(const QColor& over, QRgb under)
{
    const double a = over.alphaF();
    return QColor(qRound(over.red() * a + qRed(under) * (1 - a)), qRound(over.green() * a + qGreen(under) * (1 - a)),
                  qRound(over.blue() * a + qBlue(under) * (1 - a)));
}

struct Frame {
    QRgb border;  // a pixel of the frame's middle row
    QRgb picture; // a pixel of the picture just inside it
};

// The frame at the left edge of the picture, a quarter down (clear of the badge, the
// rounded corners and the pattern's label band), and the picture 6 pixels further in.
Frame frameOf(ProgramView& view)
{
    const QImage image = test::StudioFixture::grab(view, kSize);
    const QRect picture = view.pictureRect();
    const int y = picture.top() + picture.height() / 4;
    return {image.pixel(picture.left() + 1, y), image.pixel(picture.left() + 6, y)};
}

QString shownName(const ProgramView& view)
{
    return view.findChild<QLabel*>(QStringLiteral("programCaptionName"))->text();
}

TEST(ProgramViewTest, FiveStatesFrameBadgeAndCaption)
{
    test::StudioFixture fixture;
    ASSERT_TRUE(fixture.start());
    AppState& state = fixture.state();
    ProgramView view(state, fixture.playback);
    const QString programName = state.sources().front()->name();

    struct Case {
        const char* name;
        bool recording;
        bool session;
        bool movie;
        std::optional<QColor> border; // none: no frame
        bool badge;
        bool showsMovie;
        const char* title;
    };
    QColor red = DesignSystem::red();
    red.setAlphaF(0.9f);
    QColor accent = DesignSystem::playbackAccent();
    accent.setAlphaF(0.8f);
    const Case cases[] = {
        {"live", false, false, false, std::nullopt, false, false, "PROGRAM"},
        {"live, recording", true, false, false, red, true, false, "PROGRAM"},
        {"playback while recording", true, true, true, accent, false, true, "PLAYBACK"},
        {"session without its movie", true, true, false, accent, true, false, "PLAYBACK"},
        {"back to live", false, false, false, std::nullopt, false, false, "PROGRAM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fixture.setRecording(c.recording));
        fixture.playback.stop();
        if (c.session) {
            fixture.playback.load(60, 25, {}, {});
            fixture.playback.setSessionName(QStringLiteral("Morning Show"));
            fixture.playback.setHasPlayer(c.movie);
            fixture.playback.frameStore()->setLatest(VideoFrame{test::solidBuffer(1920, 1080, 0xFF406080), 0});
        }
        const Frame frame = frameOf(view);
        if (c.border) {
            EXPECT_TRUE(test::near(frame.border, blend(*c.border, frame.picture), 3))
                << std::hex << frame.border << " over " << frame.picture;
        } else {
            EXPECT_TRUE(test::near(frame.border, QColor(frame.picture), 3)) << std::hex << frame.border;
        }
        EXPECT_EQ(view.isBadgeShown(), c.badge);
        EXPECT_EQ(view.isShowingPlayback(), c.showsMovie);
        if (c.showsMovie) {
            EXPECT_TRUE(test::near(frame.picture, QColor(0x40, 0x60, 0x80), 2));
        }
        EXPECT_EQ(view.captionTitle(), QString::fromLatin1(c.title));
        EXPECT_EQ(view.captionName(), c.session ? QStringLiteral("Morning Show") : programName);
    }
    EXPECT_EQ(view.pictureRect().width() * 9, view.pictureRect().height() * 16);
}

TEST(ProgramViewTest, NoProgramSourceOrAnUnknownIdReadsDash)
{
    test::StudioFixture fixture;
    ASSERT_TRUE(fixture.start());
    AppState& state = fixture.state();
    ProgramView view(state, fixture.playback);
    test::StudioFixture::grab(view, kSize);
    EXPECT_EQ(view.captionName(), state.sources().front()->name());

    state.setProgramSourceID(QUuid::createUuid());
    EXPECT_EQ(view.captionTitle(), QStringLiteral("PROGRAM"));
    EXPECT_EQ(view.captionName(), QStringLiteral("\u2013"));
    state.setProgramSourceID(std::nullopt);
    EXPECT_EQ(view.captionName(), QStringLiteral("\u2013"));

    // The caption follows the program source and its name, shown as plain text.
    const auto second = state.sources()[1];
    state.cut(second->id());
    EXPECT_EQ(view.captionName(), second->name());
    state.renameSource(second->id(), QStringLiteral("<b>Host</b> & guest"));
    EXPECT_EQ(view.captionName(), QStringLiteral("<b>Host</b> & guest"));
    const auto* label = view.findChild<QLabel*>(QStringLiteral("programCaptionName"));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), QStringLiteral("<b>Host</b> & guest"));
}

TEST(ProgramViewTest, LongSessionNameStaysOnOneLineAndLongSourceNameWraps)
{
    test::StudioFixture fixture;
    ASSERT_TRUE(fixture.start());
    AppState& state = fixture.state();
    ProgramView view(state, fixture.playback);
    const QString longName = QStringLiteral("A very long name for the source on program that cannot fit beside the "
                                            "caption of a narrow program monitor");
    state.renameSource(state.sources().front()->id(), longName);
    test::StudioFixture::grab(view, {420, 400});
    auto* label = view.findChild<QLabel*>(QStringLiteral("programCaptionName"));
    EXPECT_EQ(shownName(view), longName);
    EXPECT_TRUE(label->wordWrap());
    EXPECT_GT(label->height(), label->fontMetrics().height() * 3 / 2);

    fixture.playback.load(60, 25, {}, {});
    fixture.playback.setSessionName(longName);
    test::StudioFixture::grab(view, {420, 400});
    EXPECT_EQ(view.captionName(), longName);
    EXPECT_TRUE(shownName(view).endsWith(QStringLiteral("\u2026")));
    EXPECT_LT(label->height(), label->fontMetrics().height() * 3 / 2);
}

TEST(ProgramViewTest, LivePictureIsTheProgramStore)
{
    // A studio that was never set up: nothing but this test writes the program store.
    test::StudioFixture fixture(test::StudioFixture::Options{false});
    AppState& state = fixture.state();
    ProgramView view(state, fixture.playback);
    state.router().programFrameStore()->setLatest(VideoFrame{test::solidBuffer(1280, 720, 0xFF208040), 0});
    const QImage image = test::StudioFixture::grab(view, kSize);
    const QPoint centre = view.pictureRect().center();
    EXPECT_TRUE(test::near(image.pixel(centre), QColor(0x20, 0x80, 0x40), 2));
}

} // namespace
} // namespace kb
