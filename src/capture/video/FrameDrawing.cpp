/*
 * Helpers for generated pictures: an image laid over a pixel buffer, a fixed-width font and colour
 * bars. The image and the font belong together, because the font is sized in points and only the
 * image's 72 dpi makes a point one pixel.
 */
#include "capture/video/FrameDrawing.h"

#include "log/Log.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>

#include <array>
#include <mutex>

namespace kb::FrameDrawing {
namespace {

constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";
constexpr const char* kFontFamily = "DejaVu Sans Mono";
// 72 / 0.0254 is about 2834.6, rounded up because QImage takes whole dots per metre.
constexpr int kDotsPerMeterAt72Dpi = 2835; // 72 / 0.0254

struct Rgb {
    double r, g, b;
};
// Bar hues as fractions of the bar level: grey, yellow, cyan, green, magenta, red, blue.
constexpr std::array<Rgb, 7> kBarHues{{{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}}};

} // namespace

QImage imageOver(PixelBuffer& buffer)
{
    // The row length is passed explicitly, since a buffer's rows may be longer than width × 4
    // bytes.
    QImage image(buffer.data(), buffer.width(), buffer.height(), static_cast<qsizetype>(buffer.bytesPerRow()),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(kDotsPerMeterAt72Dpi);
    image.setDotsPerMeterY(kDotsPerMeterAt72Dpi);
    return image;
}

bool canDrawText()
{
    // A plain QCoreApplication fails the cast, and so does having no application at all.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

void registerStudioFont()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!canDrawText())
            return;
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(kFontFile)) < 0)
            qCWarning(Log::video, "Skrifttypen %s kunne ikke indlæses; bruger systemets monospace", kFontFile);
    });
}

QFont studioFont(double pixelSize)
{
    registerStudioFont();
    QFont font(QString::fromLatin1(kFontFamily));
    // Steers Qt to another fixed-width font when the named family is missing.
    font.setStyleHint(QFont::Monospace);
    font.setBold(true);
    font.setPointSizeF(pixelSize); // at 72 dpi a point is a pixel
    font.setKerning(false);
    return font;
}

void drawColourBars(QPainter& painter, int width, int height, double level)
{
    const double barWidth = width / 7.0;
    for (std::size_t i = 0; i < kBarHues.size(); ++i) {
        const Rgb& hue = kBarHues[i];
        // Each bar's extra pixel is painted over by the next one, so the left-to-right order
        // matters. At width 1280 a bar is about 182.86 wide and the second starts there; the last
        // one's extra pixel falls outside the picture.
        painter.fillRect(QRectF(static_cast<double>(i) * barWidth, 0, barWidth + 1, height),
                         QColor::fromRgbF(static_cast<float>(hue.r * level), static_cast<float>(hue.g * level),
                                          static_cast<float>(hue.b * level)));
    }
}

} // namespace kb::FrameDrawing
