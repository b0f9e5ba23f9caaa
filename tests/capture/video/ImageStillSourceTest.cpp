/*
 * Tests a source that shows an image file as a steady run of one rendered video frame. The
 * geometry and the rendering are checked on their own first; the other tests go through create(),
 * which gives either a source or an error, and, where frames matter, on through setDelegate(),
 * start() and stop(). Regular input files are made on the spot in a temporary directory: bands()
 * paints small pictures, and two helpers patch encoded bytes to add an orientation tag or a false
 * size. Frames arrive while a test waits, so it watches the collector's count and reads the
 * collected lists under the mutex.
 */
#include "capture/video/ImageStillSource.h"

#include "platform/HostClock.h"
#include "platform/PixelBufferPool.h"
#include "support/FrameCollector.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace kb {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kRed = 0xFFFF0000u;
constexpr std::uint32_t kGreen = 0xFF00FF00u;
constexpr std::uint32_t kBlue = 0xFF0000FFu;
constexpr std::uint32_t kBlack = 0xFF000000u;

TEST(ImageStillSourceTest, FillGeometryCoversThePicture)
{
    struct Case {
        QSize image;
        QRectF expected;
    };
    // The scale s is the larger of the two ratios, so no side is left bare, and the overhang is
    // split evenly. For 1000 × 1000 the ratios are 1.28 and 0.72: the picture becomes 1280 × 1280
    // and starts at (720 - 1280) / 2 = -280. For 2000 × 1000 they are 0.64 and 0.72: it becomes
    // 1440 × 720 and starts at -80.
    const Case cases[] = {
        {{1920, 1080}, {0, 0, 1280, 720}},                                 // s = 0.6667, exact fit
        {{1000, 1000}, {0, -280, 1280, 1280}},                             // s = 1.28, 280 rows cut top and bottom
        {{1080, 1920}, {0, -(2275.5556 - 720) / 2, 1280, 2275.5556}},      // portrait, s = 1.1852
        {{2000, 1000}, {-80, 0, 1440, 720}},                               // wider than 16:9, s = 0.72
        {{640, 360}, {0, 0, 1280, 720}},                                   // enlarged
    };
    for (const auto& c : cases) {
        const QRectF r = ImageStillSource::fillRect(c.image, QSize(1280, 720));
        // The tolerance is needed because the portrait case gives its height rounded to four
        // decimals.
        EXPECT_NEAR(r.x(), c.expected.x(), 1e-3) << c.image.width() << "x" << c.image.height();
        EXPECT_NEAR(r.y(), c.expected.y(), 1e-3) << c.image.width() << "x" << c.image.height();
        EXPECT_NEAR(r.width(), c.expected.width(), 1e-3);
        EXPECT_NEAR(r.height(), c.expected.height(), 1e-3);
    }
}

// Paints stripes one after another, from the top for Qt::Vertical and from the left for
// Qt::Horizontal. Each part is a fraction of the whole side; whatever the parts don't cover, or
// cover with a transparent colour, stays transparent.
QImage bands(QSize size, Qt::Orientation orientation, std::initializer_list<std::pair<double, QColor>> parts)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Where the next stripe begins, as a fraction: parts of 0.25, 0.5 and 0.25 begin at 0, 0.25
    // and 0.75.
    double at = 0;
    for (const auto& [fraction, colour] : parts) {
        if (orientation == Qt::Vertical)
            painter.fillRect(QRectF(0, at * size.height(), size.width(), fraction * size.height()), colour);
        else
            painter.fillRect(QRectF(at * size.width(), 0, fraction * size.width(), size.height()), colour);
        at += fraction;
    }
    return image;
}

TEST(ImageStillSourceTest, RenderedPictureShowsTheCoveredPartOnBlack)
{
    // Square: rows 0–249 red, 250–749 green, 750–999 blue; scaled by 1.28 and moved up by
    // 280, red ends at row 40 and blue starts at row 680.
    {
        const auto picture = ImageStillSource::render(
            bands({1000, 1000}, Qt::Vertical, {{0.25, Qt::red}, {0.5, Qt::green}, {0.25, Qt::blue}}), 1280, 720);
        ASSERT_TRUE(picture);
        // The samples lie 20 rows to either side of the colour changes, out of reach of the
        // blending that scaling causes there.
        EXPECT_TRUE(test::nearColour(picture->pixel(640, 20), kRed, 2));
        EXPECT_TRUE(test::nearColour(picture->pixel(640, 60), kGreen, 2));
        EXPECT_TRUE(test::nearColour(picture->pixel(640, 660), kGreen, 2));
        EXPECT_TRUE(test::nearColour(picture->pixel(640, 700), kBlue, 2));
        EXPECT_TRUE(test::nearColour(picture->pixel(0, 0), kRed, 2));
        EXPECT_TRUE(test::nearColour(picture->pixel(1279, 719), kBlue, 2));
    }
    // Portrait, left half red, right half blue: no black bars at the sides.
    {
        const auto picture =
            ImageStillSource::render(bands({1080, 1920}, Qt::Horizontal, {{0.5, Qt::red}, {0.5, Qt::blue}}), 1280, 720);
        ASSERT_TRUE(picture);
        // The width fits exactly, so red meets blue at column 640. Column 0 and column 1279 would
        // be black if the picture were fitted inside the canvas instead of covering it.
        EXPECT_TRUE(test::nearColour(picture->pixel(0, 360), kRed, 2));
        EXPECT_TRUE(test::nearColour(picture->pixel(600, 0), kRed, 2));
        EXPECT_TRUE(test::nearColour(picture->pixel(1279, 719), kBlue, 2));
    }
    // Transparent parts show black.
    {
        const auto picture =
            ImageStillSource::render(bands({160, 90}, Qt::Horizontal, {{0.5, Qt::transparent}, {0.5, Qt::green}}), 1280, 720);
        ASSERT_TRUE(picture);
        // The scale is 8 and the halves meet at column 640, so column 100 is well inside the
        // transparent half. No colour mixes in there, and black must match exactly.
        EXPECT_EQ(picture->pixel(100, 360), kBlack);
        EXPECT_TRUE(test::nearColour(picture->pixel(1200, 360), kGreen, 2));
    }
}


TEST(ImageStillSourceTest, DeliversTheSamePictureTwentyFiveTimesASecondUntilStopped)
{
    QTemporaryDir dir;
    // The dot inside the name shows that the display name loses just the last suffix.
    const QString path = dir.filePath(QStringLiteral("Guest.Photo.png"));
    ASSERT_TRUE(bands({400, 300}, Qt::Vertical, {{1.0, Qt::green}}).save(path));

    Error error;
    auto source = ImageStillSource::create(path, 1280, 720, &error);
    ASSERT_TRUE(source) << error.message.toStdString();
    EXPECT_EQ(source->displayName(), QStringLiteral("Guest.Photo"));
    EXPECT_EQ(source->kind(), VideoSourceKind::testPattern);
    EXPECT_EQ(source->nominalFPS(), 25.0);
    EXPECT_EQ(source->imageSize(), QSize(400, 300));

    auto collector = std::make_shared<test::FrameCollector>();
    source->setDelegate(collector);
    const double before = HostClock::now();
    ASSERT_FALSE(source->start());
    {
        std::lock_guard lock(collector->mutex);
        // There is no wait after start(): the active state must have been reported by the time it
        // returns.
        ASSERT_EQ(collector->states.size(), 1u);
        EXPECT_EQ(collector->states[0], VideoSignalState::active());
    }
    // Four frames give at least three neighbouring pairs for the comparison of time stamps below.
    ASSERT_TRUE(test::waitUntil([&] { return collector->frameCount() >= 4; }));
    source->stop();
    const std::size_t atStop = collector->frameCount();
    // At 25 frames a second one is due every 40 ms, so a source that kept running would add to the
    // count within this pause.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(collector->frameCount(), atStop);

    std::lock_guard lock(collector->mutex);
    const auto& frames = collector->frames;
    EXPECT_EQ(frames[0].pixelBuffer->width(), 1280);
    EXPECT_EQ(frames[0].pixelBuffer->height(), 720);
    EXPECT_TRUE(test::nearColour(frames[0].pixelBuffer->pixel(640, 360), kGreen, 2));
    EXPECT_GE(frames[0].hostSeconds, before);
    for (std::size_t i = 1; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].pixelBuffer, frames[0].pixelBuffer); // rendered once
        EXPECT_GT(frames[i].hostSeconds, frames[i - 1].hostSeconds);
    }
}

// A JPEG of 200 × 100 whose EXIF orientation says "rotate 90° clockwise to view".
QByteArray jpegWithOrientation6()
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    bands({200, 100}, Qt::Vertical, {{1.0, Qt::red}}).save(&buffer, "JPEG");
    // The length counts itself but not the two marker bytes: 2 + 6 for the Exif name + 8 for the
    // TIFF header + 2 for the entry count + 12 for the entry + 4 for the next offset = 34. Adding
    // an entry means raising it by 12.
    static const char exif[] = "\xFF\xE1\x00\x22"                 // APP1, 34 bytes
                               "Exif\0\0"                            //
                               "II*\0\x08\0\0\0"                    // little-endian TIFF, IFD at 8
                               "\x01\0"                              // one entry:
                               "\x12\x01\x03\0\x01\0\0\0\x06\0\0\0" // Orientation, SHORT, 1, value 6
                               "\0\0\0\0";                           // no next IFD
    // The length is passed because the data holds zero bytes, at which a plain C string would end.
    // The - 1 leaves out the terminator that the compiler adds to the literal.
    jpeg.insert(2, exif, sizeof exif - 1);                           // right after SOI
    return jpeg;
}

TEST(ImageStillSourceTest, OrientationMetadataIsNotApplied)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rotated.jpg"));
    {
        // The inner scope closes the file, so all its bytes are written before a reader opens it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(jpegWithOrientation6());
    }
    // This reader is the control. It turns the picture to 100 × 200, which proves that the tag is
    // understood; without that, the size check below would also pass for a file with no
    // orientation in it.
    QImageReader check(path);
    check.setAutoTransform(true);
    ASSERT_EQ(check.read().size(), QSize(100, 200)) << "the file must carry the orientation";

    auto source = ImageStillSource::create(path, 1280, 720);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->imageSize(), QSize(200, 100));
}

TEST(ImageStillSourceTest, FilesThatAreNotImagesGiveNoSourceAndAClearError)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Show running order\n1. Intro\n");
    }
    const QString fakePng = dir.filePath(QStringLiteral("Logo.png"));
    {
        QFile file(fakePng);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The 16 bytes are the signature (8), a chunk length (4) and the chunk name (4). The count
        // is given because the data holds zeros, and writing it as a C string would stop after the
        // signature.
        file.write("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16); // a PNG that stops after its signature
    }
    struct Case {
        QString path;
        int code;
        QString message;
    };
    // Each case pairs one of Qt's reader error codes with its sentence. The sentence names the
    // file without its folder, although create() is given the full path.
    const Case cases[] = {
        {text, QImageReader::UnsupportedFormatError,
         QStringLiteral("\u201cnotes.txt\u201d is not an image file this computer can read.")},
        {fakePng, QImageReader::InvalidDataError, QStringLiteral("The image file \u201cLogo.png\u201d is damaged or incomplete.")},
        {dir.filePath(QStringLiteral("missing.png")), QImageReader::FileNotFoundError,
         QStringLiteral("The image file \u201cmissing.png\u201d was not found.")},
    };
    for (const auto& c : cases) {
        Error error;
        EXPECT_FALSE(ImageStillSource::create(c.path, 1280, 720, &error)) << c.path.toStdString();
        EXPECT_EQ(error.domain, QStringLiteral("ImageStillSource"));
        EXPECT_EQ(error.code, c.code) << c.path.toStdString();
        EXPECT_EQ(error.message, c.message);
    }
    EXPECT_FALSE(ImageStillSource::create(text, 1280, 720)); // the error is optional
}

// What is no regular file is refused at once, with a message that says what it is; a
// pipe is never opened in a way that would wait for a writer.
TEST(ImageStillSourceTest, PathsThatAreNoRegularFileAreRefusedAtOnce)
{
    QTemporaryDir dir;
    // The pipe and the folder carry image suffixes, so the refusal has to come from what the path
    // is and not from how it is called.
    const QString pipe = dir.filePath(QStringLiteral("feed.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("Stills.jpg"));
    ASSERT_TRUE(QDir().mkdir(folder));
    struct Case {
        QString path;
        QString message;
    };
    const Case cases[] = {
        {pipe, QStringLiteral("\u201cfeed.png\u201d is not an ordinary file (a pipe or a device), so it cannot be shown "
                              "as an image.")},
        {QStringLiteral("/dev/null"),
         QStringLiteral("\u201cnull\u201d is not an ordinary file (a pipe or a device), so it cannot be shown as an "
                        "image.")},
        {folder, QStringLiteral("\u201cStills.jpg\u201d is a folder, not an image file.")},
    };
    for (const auto& c : cases) {
        Error error;
        EXPECT_FALSE(ImageStillSource::create(c.path, 1280, 720, &error)) << c.path.toStdString();
        EXPECT_EQ(error.domain, QStringLiteral("ImageStillSource"));
        // All three share one code, so the message alone tells a folder from a pipe or a device.
        EXPECT_EQ(error.code, QImageReader::DeviceError);
        EXPECT_EQ(error.message, c.message);
    }
}

// An 8192 × 5464 camera photo: decoded whole it is more than the image reader allows by
// default, so it is decoded at the size the source shows.
TEST(ImageStillSourceTest, ALargePhotoIsShown)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Portrait.jpg"));
    {
        QImage photo(8192, 5464, QImage::Format_RGB888);
        for (int y = 0; y < photo.height(); ++y) {
            // Quarters by row: red up to row 1365, green from 1366 to 4097 and blue from 4098.
            const QRgb colour = y < photo.height() / 4 ? qRgb(255, 0, 0) : y < photo.height() * 3 / 4 ? qRgb(0, 255, 0)
                                                                                                      : qRgb(0, 0, 255);
            // Each row is fetched by itself because QImage may pad rows. In this format a pixel is
            // three bytes in the order red, green, blue.
            uchar* row = photo.scanLine(y);
            for (int x = 0; x < photo.width(); ++x) {
                row[3 * x] = uchar(qRed(colour));
                row[3 * x + 1] = uchar(qGreen(colour));
                row[3 * x + 2] = uchar(qBlue(colour));
            }
        }
        ASSERT_TRUE(photo.save(path, "JPEG", 80));
    }

    Error error;
    auto source = ImageStillSource::create(path, 1280, 720, &error);
    ASSERT_TRUE(source) << error.message.toStdString();
    // The size reported is that of the file, even though the picture is decoded smaller.
    EXPECT_EQ(source->imageSize(), QSize(8192, 5464));

    auto collector = std::make_shared<test::FrameCollector>();
    source->setDelegate(collector);
    ASSERT_FALSE(source->start());
    ASSERT_TRUE(test::waitUntil([&] { return collector->frameCount() >= 1; }, std::chrono::seconds(30)));
    source->stop();
    // Scaled by 0.15625 and 67 rows cut at the top and bottom: red ends near row 146,
    // blue starts near row 574.
    std::lock_guard lock(collector->mutex);
    const auto& picture = *collector->frames[0].pixelBuffer;
    // The tolerance is 12 here, against 2 in the tests above, because JPEG is lossy and the photo
    // is also shrunk. Each sampled row is some 46 rows or more away from a colour change.
    EXPECT_TRUE(test::nearColour(picture.pixel(640, 100), kRed, 12));
    EXPECT_TRUE(test::nearColour(picture.pixel(10, 360), kGreen, 12));
    EXPECT_TRUE(test::nearColour(picture.pixel(1270, 620), kBlue, 12));
}

// A one-pixel PNG whose header claims `size`.
QByteArray pngClaiming(QSize size)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Starting from a real PNG keeps all but the size well formed. The pixel data still covers a
    // single pixel, so the header reads well but decoding the claimed size must run out of data.
    bands({1, 1}, Qt::Vertical, {{1.0, Qt::red}}).save(&buffer, "PNG");
    // IHDR's data starts at 16: width and height, then its CRC over type and data at 29.
    const auto put32 = [&](int at, quint32 value) {
        // PNG stores numbers with the highest byte first: 10001, which is 0x2711, becomes 00 00 27
        // 11.
        for (int i = 0; i < 4; ++i)
            png[at + i] = char((value >> (24 - 8 * i)) & 0xff);
    };
    put32(16, quint32(size.width()));
    put32(20, quint32(size.height()));
    // The checksum has to follow the two size changes, or the reader would reject the header
    // before its size counted for anything. This is the usual CRC-32: it starts with all bits set
    // and is inverted at the end.
    quint32 crc = 0xffffffffu;
    // Bytes 12 to 28 are the 4 of the chunk name and the 13 of its data; the length field before
    // them is not part of the checksum.
    for (int i = 12; i < 29; ++i) {
        crc ^= uchar(png[i]);
        // 0u - (crc & 1u) has all bits set when the lowest bit is 1 and is zero otherwise, so the
        // polynomial is mixed in just for a 1 bit, without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    put32(29, ~crc);
    return png;
}

// A picture over 100 megapixels is refused from its header, before anything is decoded
// (a 30000 × 30000 PNG took the studio 15 seconds and gigabytes to shrink to a video
// frame); one at the limit gets as far as decoding, and fails there on its missing data.
TEST(ImageStillSourceTest, APictureOverOneHundredMegapixelsIsRefusedFromItsHeader)
{
    QTemporaryDir dir;
    // The limit is on the area: 12000 × 9000 is 108 megapixels and too large, though one side is
    // under 10000. 10001 × 10000 is over by 10000 pixels, while 10000 × 10000 meets the limit
    // exactly and passes. The product of the first case does not fit into 32 bits, so the area
    // needs a wider type.
    const struct {
        QSize claimed;
        bool tooLarge;
    } cases[] = {
        {{100000, 100000}, true},
        {{30000, 30000}, true},
        {{10001, 10000}, true},
        {{12000, 9000}, true},
        {{10000, 10000}, false},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("Poster %1x%2.png").arg(c.claimed.width()).arg(c.claimed.height()));
        SCOPED_TRACE(path.toStdString());
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(pngClaiming(c.claimed));
        }
        ASSERT_EQ(QImageReader(path).size(), c.claimed) << "the header must read";
        Error error;
        EXPECT_FALSE(ImageStillSource::create(path, 1280, 720, &error));
        EXPECT_EQ(error.domain, QStringLiteral("ImageStillSource"));
        const QString name = QFileInfo(path).fileName();
        const QString refusal = QStringLiteral("The image file \u201c%1\u201d is too large to show (%2 \u00d7 %3 pixels; "
                                               "at most 100 megapixels).")
                                    .arg(name)
                                    .arg(c.claimed.width())
                                    .arg(c.claimed.height());
        // Neither kind of case gives a source, so the message is what separates a refusal by size
        // from a failed decode.
        if (c.tooLarge)
            EXPECT_EQ(error.message, refusal);
        else
            EXPECT_NE(error.message, refusal) << "refused from the header";
    }
}

TEST(ImageStillSourceTest, UnusablePictureSizeFailsTheStart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Card.png"));
    ASSERT_TRUE(bands({40, 30}, Qt::Vertical, {{1.0, Qt::blue}}).save(path));
    // create() accepts a width of 0 and still gives a source. The failure comes from start(),
    // which returns the pixel buffer code for an invalid size under the source's own domain.
    auto source = ImageStillSource::create(path, 0, 720);
    ASSERT_TRUE(source);
    const auto error = source->start();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, QStringLiteral("ImageStillSource"));
    EXPECT_EQ(error->code, kPixelBufferInvalidSize);
    EXPECT_EQ(error->message, QStringLiteral("Could not create pixel buffer pool"));
}

} // namespace
} // namespace kb
