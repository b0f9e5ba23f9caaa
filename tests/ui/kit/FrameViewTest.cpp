// The live picture view as a person sees it: the fit and its bars, the empty grey,
// pictures that cannot be drawn, opaque alpha, the next tick after a change of size, the
// rate, rounded corners, the scaled picture that is kept between frames, and the scaling
// off the main thread: what a paint draws before a scale lands, the newest frame winning
// over those that came while a scale ran, and views deleted with a scale in flight.

#include "StudioFixture.h"
#include "ViewTestSupport.h"
#include "support/TestSupport.h"

#include "ui/kit/FrameView.h"
#include "ui/kit/ScaledPicture.h"

#include <QEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kb {
namespace {

using test::uniform;

const QColor kGrey = QColor::fromRgb(FrameView::kEmptyColour);

std::shared_ptr<FrameStore> storeWith(int width, int height, std::uint32_t argb)
{
    auto store = std::make_shared<FrameStore>();
    store->setLatest(VideoFrame{test::solidBuffer(width, height, argb), 1.0});
    return store;
}

// Counts the paints a widget receives.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST(FrameViewTest, PictureScaleAndPlacement)
{
    struct Case {
        QSize view, picture;
        float x, y;
        QRect placed;
    };
    const Case cases[] = {
        {{1600, 900}, {640, 480}, 0.75f, 1.0f, {200, 0, 1200, 900}},
        {{500, 500}, {1920, 1080}, 1.0f, 0.5625f, {0, 109, 500, 281}},
        {{640, 360}, {1920, 1080}, 1.0f, 1.0f, {0, 0, 640, 360}},
        {{640, 360}, {640, 480}, 0.75f, 1.0f, {80, 0, 480, 360}},
        {{0, 360}, {640, 480}, 1.0f, 1.0f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.view.width() << "x" << c.view.height());
        const auto scale = FrameView::pictureScale(c.view.width(), c.view.height(), c.picture.width(),
                                                   c.picture.height());
        EXPECT_FLOAT_EQ(scale.x, c.x);
        EXPECT_FLOAT_EQ(scale.y, c.y);
        EXPECT_EQ(FrameView::pictureRect(c.view, c.picture), c.placed);
    }
}

TEST(FrameViewTest, FourByThreeFrameBetweenGreyBars)
{
    FrameView view(storeWith(640, 480, 0xFF3366CC), 50);
    const QImage image = test::StudioFixture::grab(view, {640, 360});
    ASSERT_EQ(image.size(), QSize(640, 360));
    EXPECT_TRUE(uniform(image, {0, 0, 80, 360}, kGrey));
    EXPECT_TRUE(uniform(image, {560, 0, 80, 360}, kGrey));
    // libyuv's filter weights may lose up to 2 levels at fractional factors.
    EXPECT_TRUE(uniform(image, {80, 0, 480, 360}, QColor(0x33, 0x66, 0xCC), 2));
}

TEST(FrameViewTest, NothingToDrawIsUniformGrey)
{
    auto store = std::make_shared<FrameStore>();
    FrameView view(store, 50);
    EXPECT_TRUE(uniform(test::StudioFixture::grab(view, {320, 180}), {0, 0, 320, 180}, kGrey));
    // A frame without a picture buffer.
    store->setLatest(VideoFrame{nullptr, 2.0});
    EXPECT_TRUE(uniform(test::StudioFixture::grab(view, {320, 180}), {0, 0, 320, 180}, kGrey));
    // A view of no store at all gets an empty one of its own.
    FrameView orphan(nullptr, 25);
    ASSERT_NE(orphan.frameStore(), nullptr);
    EXPECT_TRUE(uniform(test::StudioFixture::grab(orphan, {64, 36}), {0, 0, 64, 36}, kGrey));
}

TEST(FrameViewTest, TransparentFrameIsShownOpaque)
{
    // Alpha 0 with colour bytes: drawn into a premultiplied surface it must not vanish.
    FrameView view(storeWith(160, 90, 0x00CC3366), 50);
    view.resize(160, 90);
    ASSERT_TRUE(test::StudioFixture::settlePictures(view));
    QImage surface(160, 90, QImage::Format_ARGB32_Premultiplied);
    surface.fill(Qt::magenta);
    view.render(&surface);
    EXPECT_EQ(surface.pixel(80, 45), qRgba(0xCC, 0x33, 0x66, 0xFF));
    EXPECT_EQ(surface.pixel(0, 0), qRgba(0xCC, 0x33, 0x66, 0xFF));
}

TEST(FrameViewTest, NewFrameSizeShowsAtTheNextTick)
{
    auto store = storeWith(1280, 720, 0xFFCC0000);
    FrameView view(store, 50);
    QImage image = test::StudioFixture::grab(view, {640, 360});
    ASSERT_TRUE(uniform(image, {0, 0, 640, 360}, QColor(0xCC, 0, 0)));
    ASSERT_TRUE(view.isTicking());
    EXPECT_EQ(view.tickIntervalMs(), 20);

    PaintCounter counter(view);
    EXPECT_FALSE(view.pullNewestFrame()); // the same frame: no repaint asked for
    const std::uint64_t painted = view.picturesPainted();
    store->setLatest(VideoFrame{test::solidBuffer(1440, 1080, 0xFF0000CC), 2.0});
    // The view's own timer notices the new frame and a worker scales it; the view repaints
    // when it lands. Nothing here paints it.
    ASSERT_TRUE(test::waitUntil([&] { return view.picturesPainted() > painted; }, std::chrono::seconds(10)));
    EXPECT_GT(counter.paints, 0);
    image = view.grab().toImage();
    EXPECT_TRUE(uniform(image, {0, 0, 80, 360}, kGrey));
    EXPECT_TRUE(uniform(image, {80, 0, 480, 360}, QColor(0, 0, 0xCC)));

    // Hidden, it stops and gives the picture back: only the store (and this look) hold it.
    view.hide();
    EXPECT_FALSE(view.isTicking());
    EXPECT_EQ(store->latest()->pixelBuffer->useCount(), 2);
}

TEST(FrameViewTest, RateChangesAtOnce)
{
    FrameView view(nullptr, 25);
    EXPECT_EQ(view.tickIntervalMs(), 40);
    test::StudioFixture::grab(view, {64, 36});
    ASSERT_TRUE(view.isTicking());
    view.setPreferredFPS(50);
    EXPECT_EQ(view.preferredFPS(), 50);
    EXPECT_EQ(view.tickIntervalMs(), 20);
    EXPECT_TRUE(view.isTicking());
    view.setPreferredFPS(0);
    EXPECT_EQ(view.preferredFPS(), 1);
    EXPECT_EQ(view.tickIntervalMs(), 1000);
}

TEST(FrameViewTest, RoundedCornersLetTheParentShowAndTheBorderLiesInside)
{
    QWidget parent;
    parent.setAutoFillBackground(true);
    QPalette colours = parent.palette();
    colours.setColor(QPalette::Window, QColor(0, 200, 0));
    parent.setPalette(colours);
    auto* view = new FrameView(storeWith(1920, 1080, 0xFFFFFFFF), 50, &parent);
    view->setCornerRadius(10);
    view->setInnerBorder(QColor(255, 0, 0), 3);
    view->setGeometry(0, 0, 320, 180);
    const QImage image = test::StudioFixture::grab(parent, {320, 180});
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 200, 0));
    EXPECT_EQ(image.pixel(319, 179), qRgb(0, 200, 0));
    EXPECT_EQ(image.pixel(160, 1), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(1, 90), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(160, 90), qRgb(255, 255, 255));
}

TEST(FrameViewTest, ScaledPictureIsKeptAndReusedUntilTheSizeChanges)
{
    ScaledPicture picture;
    PixelBufferRef first = test::solidBuffer(1920, 1080, 0xFF102030);
    PixelBufferRef second = test::solidBuffer(1920, 1080, 0xFF405060);
    const QImage& image = picture.update(first, {640, 360});
    ASSERT_FALSE(image.isNull());
    const uchar* memory = image.constBits();
    EXPECT_EQ(image.pixel(10, 10), qRgb(0x10, 0x20, 0x30));
    EXPECT_EQ(picture.update(second, {640, 360}).constBits(), memory);
    EXPECT_EQ(picture.image().pixel(10, 10), qRgb(0x40, 0x50, 0x60));
    EXPECT_EQ(picture.update(second, {480, 270}).size(), QSize(480, 270));
    // reset() lets go of the frame (a worker's scale must not hold it back from its
    // producer) and keeps the image's memory for the next picture of that size.
    const uchar* smaller = picture.image().constBits();
    EXPECT_EQ(second->useCount(), 2);
    picture.reset();
    EXPECT_EQ(second->useCount(), 1);
    EXPECT_EQ(picture.update(first, {480, 270}).constBits(), smaller);
    EXPECT_EQ(picture.image().pixel(10, 10), qRgb(0x10, 0x20, 0x30));
    EXPECT_TRUE(picture.update(nullptr, {480, 270}).isNull());
    EXPECT_TRUE(picture.update(second, {0, 270}).isNull());
}

TEST(FrameViewTest, PaintDrawsThePictureItHasUntilTheNewScaleLands)
{
    const QColor red(0xCC, 0, 0);
    const QColor blue(0, 0, 0xCC);
    auto store = storeWith(1920, 1080, 0xFFCC0000);
    QWidget window;
    auto* view = new FrameView(store, 50, &window);
    view->setGeometry(0, 0, 640, 360);
    ASSERT_TRUE(uniform(test::StudioFixture::grab(window, {640, 360}), {0, 0, 640, 360}, red));

    // A paint never scales: a new frame shows once a worker has scaled it, and the picture
    // before it until then.
    store->setLatest(VideoFrame{test::solidBuffer(1920, 1080, 0xFF0000CC), 2.0});
    EXPECT_TRUE(uniform(view->grab().toImage(), {0, 0, 640, 360}, red));
    EXPECT_FALSE(view->isPictureCurrent());

    // Resized to 4:3, the picture it has goes into its new place at once (bars above and
    // below), stretched until the scale for the new size lands: no grey flash.
    view->setGeometry(0, 0, 320, 240);
    QImage image = view->grab().toImage();
    EXPECT_TRUE(uniform(image, {0, 0, 320, 30}, kGrey));
    EXPECT_TRUE(uniform(image, {0, 30, 320, 180}, red));
    EXPECT_TRUE(uniform(image, {0, 210, 320, 30}, kGrey));

    // The newest frame at the new size, once the scale lands.
    ASSERT_TRUE(test::StudioFixture::settlePictures(window));
    image = view->grab().toImage();
    EXPECT_TRUE(uniform(image, {0, 0, 320, 30}, kGrey));
    EXPECT_TRUE(uniform(image, {0, 30, 320, 180}, blue));
}

TEST(FrameViewTest, NewestFrameWinsOverThoseThatCameWhileAScaleRan)
{
    auto store = std::make_shared<FrameStore>();
    FrameView view(store, 50);
    view.resize(640, 360);
    std::vector<PixelBufferRef> frames;
    for (std::uint32_t i = 0; i < 8; ++i) {
        frames.push_back(test::solidBuffer(1920, 1080, 0xFF000000 | (0x10 * (i + 1)) << 8));
        store->setLatest(VideoFrame{frames.back(), double(i)});
        EXPECT_TRUE(view.pullNewestFrame());
    }
    // The first frame went to a worker; each one after it replaced the one waiting, so the
    // frames in between are no longer held by the view (only by this test) and no queue grows.
    for (std::size_t i = 1; i + 1 < frames.size(); ++i)
        EXPECT_EQ(frames[i]->useCount(), 1) << "frame " << i;

    ASSERT_TRUE(test::StudioFixture::settlePictures(view));
    EXPECT_TRUE(uniform(view.grab().toImage(), {0, 0, 640, 360}, QColor(0, 0x80, 0)));
    // Scaled pictures hold no frame: the first is back with its producer, and the newest is
    // held by the store, the view and this test.
    EXPECT_EQ(frames.front()->useCount(), 1);
    EXPECT_EQ(frames.back()->useCount(), 3);
}

TEST(FrameViewTest, AViewDeletedWithAScaleInFlightDropsItsResult)
{
    // Views are deleted when the source list changes, whatever their worker is doing. A
    // result that reached a dead view's address would paint the red picture into the next
    // view made there, whose first frame has the same serial and size.
    auto red = storeWith(1920, 1080, 0xFFCC0000);
    auto blue = storeWith(1920, 1080, 0xFF0000CC);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        auto doomed = std::make_unique<FrameView>(red, 50);
        doomed->resize(640, 360);
        ASSERT_TRUE(doomed->pullNewestFrame());
        ASSERT_FALSE(doomed->isPictureCurrent()); // its scale is in flight
        doomed.reset();

        auto next = std::make_unique<FrameView>(blue, 50);
        next->resize(640, 360);
        ASSERT_TRUE(test::StudioFixture::settlePictures(*next));
        // The dead view's scale let go of its frame, and its result has been delivered.
        ASSERT_TRUE(test::waitUntil([&] { return red->latest()->pixelBuffer->useCount() == 2; }));
        test::waitUntil([] { return false; }, std::chrono::milliseconds(20));
        EXPECT_TRUE(uniform(next->grab().toImage(), {0, 0, 640, 360}, QColor(0, 0, 0xCC)));
    }
}

} // namespace
} // namespace kb
