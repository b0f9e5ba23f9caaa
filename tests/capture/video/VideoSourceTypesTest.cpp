/*
 * Checks the small value types and the delegate link that video sources are built on. Signal
 * states are compared by case and error text, and source kinds are turned into strings and back. A
 * stub source then pushes frames by hand to a counting delegate, which shows that a frame reaches
 * the current delegate and that the source does not keep that delegate alive.
 */
#include "capture/video/VideoSignalState.h"
#include "capture/video/VideoSource.h"
#include "capture/video/VideoSourceKind.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace kb {
namespace {

TEST(VideoSignalStateTest, EqualityComparesCaseAndErrorText)
{
    EXPECT_EQ(VideoSignalState::active(), VideoSignalState::active());
    EXPECT_EQ(VideoSignalState::noSignal(), VideoSignalState::noSignal());
    EXPECT_NE(VideoSignalState::noSignal(), VideoSignalState::active());
    EXPECT_EQ(VideoSignalState::error(QStringLiteral("a")), VideoSignalState::error(QStringLiteral("a")));
    EXPECT_NE(VideoSignalState::error(QStringLiteral("a")), VideoSignalState::error(QStringLiteral("b")));
    // An error with a null text is still an error: the case counts, even where the text has
    // nothing to tell apart.
    EXPECT_NE(VideoSignalState::error(QString()), VideoSignalState::noSignal());
}

TEST(VideoSourceKindTest, RawValuesAreTheCaseNames)
{
    const std::pair<VideoSourceKind, const char*> kinds[] = {{VideoSourceKind::deckLink, "deckLink"},
                                                             {VideoSourceKind::ndi, "ndi"},
                                                             {VideoSourceKind::testPattern, "testPattern"},
                                                             {VideoSourceKind::camera, "camera"},
                                                             {VideoSourceKind::call, "call"}};
    for (const auto& [kind, raw] : kinds) {
        EXPECT_EQ(rawValue(kind), QString::fromLatin1(raw));
        EXPECT_EQ(videoSourceKindFromRawValue(QString::fromLatin1(raw)), kind);
    }
    // Near misses must give no kind at all: the match is exact in case and in trailing space, and
    // the empty string has no default.
    for (const char* other : {"DeckLink", "still", "", "NDI", "testpattern "})
        EXPECT_FALSE(videoSourceKindFromRawValue(QString::fromLatin1(other))) << other;
}

class StubSource final : public VideoSource {
public:
    QString displayName() const override { return QStringLiteral("Stub"); }
    VideoSourceKind kind() const override { return VideoSourceKind::camera; }
    std::optional<double> nominalFPS() const override { return std::nullopt; }
    std::optional<Error> start() override { return std::nullopt; }
    void stop() override {}
    void push(const VideoFrame& frame) { deliverFrame(frame); }
};

class CountingDelegate final : public VideoSourceDelegate {
public:
    void videoSourceDidProduce(VideoSource&, const VideoFrame&) override { ++frames; }
    void videoSourceSignalStateChanged(VideoSource&, const VideoSignalState&) override {}
    int frames = 0;
};

TEST(VideoSourceTest, DeliveriesStopWhenTheDelegateIsGone)
{
    StubSource source;
    const VideoFrame frame{test::solidBuffer(2, 2, 0xFF000000u), 1.0};
    source.push(frame); // no delegate: goes nowhere
    auto delegate = std::make_shared<CountingDelegate>();
    source.setDelegate(delegate);
    source.push(frame);
    EXPECT_EQ(delegate->frames, 1);
    // This drops the last strong reference. The source must hold its delegate weakly, or
    // delegate() would still return it here and the next push would reach it.
    delegate.reset();
    EXPECT_FALSE(source.delegate());
    source.push(frame);
    EXPECT_FALSE(source.id().isNull());
}

} // namespace
} // namespace kb
