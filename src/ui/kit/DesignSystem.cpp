/*
 * Supplies fixed colours, a wrapping track palette and fonts built on request. Both track lookups
 * send their index through trackPaletteIndex(), so a colour and its name come from the same entry.
 * The font functions all end in makeFont(), which registers the font files before it builds
 * anything. That registration runs once per process and is the only state shared here.
 */
#include "ui/kit/DesignSystem.h"

#include "log/Log.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>

#include <mutex>

namespace kb::DesignSystem {
namespace {

struct PaletteEntry {
    const char* name;
    float red, green, blue;
};

// The order is part of the behaviour: moving an entry changes the colour of every track index that
// maps to it. The names are only marked for translation here and are looked up in
// trackColorName(), so a change of language needs no change to the table.
constexpr std::array<PaletteEntry, kTrackPaletteSize> kTrackPalette{{
    {QT_TRANSLATE_NOOP("kb::DesignSystem", "Blue"), 0.35f, 0.62f, 0.95f},
    {QT_TRANSLATE_NOOP("kb::DesignSystem", "Green"), 0.38f, 0.78f, 0.45f},
    {QT_TRANSLATE_NOOP("kb::DesignSystem", "Yellow"), 0.92f, 0.78f, 0.25f},
    {QT_TRANSLATE_NOOP("kb::DesignSystem", "Purple"), 0.72f, 0.48f, 0.90f},
    {QT_TRANSLATE_NOOP("kb::DesignSystem", "Orange"), 0.95f, 0.56f, 0.30f},
    {QT_TRANSLATE_NOOP("kb::DesignSystem", "Teal"), 0.35f, 0.80f, 0.80f},
    {QT_TRANSLATE_NOOP("kb::DesignSystem", "Pink"), 0.93f, 0.48f, 0.65f},
    {QT_TRANSLATE_NOOP("kb::DesignSystem", "Gray"), 0.65f, 0.72f, 0.80f},
}};

constexpr const char* kFontFolder = "/usr/share/fonts/truetype/dejavu/";
constexpr std::array<const char*, 4> kFontFiles{
    "DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf"};

// The opacity goes into the alpha channel, so the result takes on some of whatever it is drawn
// over.
QColor white(float opacity)
{
    return QColor::fromRgbF(1, 1, 1, opacity);
}

QFont makeFont(const char* family, QFont::StyleHint hint, double pixelSize, bool bold)
{
    registerFonts();
    QFont made(QString::fromLatin1(family));
    made.setStyleHint(hint);
    // Qt accepts only pixel sizes above zero, so the rounded size is held at 1 or more: 12.6 gives
    // 13 and 0.3 gives 1.
    made.setPixelSize(qMax(1, qRound(pixelSize)));
    made.setBold(bold);
    return made;
}

} // namespace

QColor canvasBackground() { return {15, 17, 20}; }
QColor panelBackground() { return {26, 28, 33}; }
QColor headerBackground() { return {32, 34, 41}; }
QColor divider() { return white(0.08f); }
QColor playbackAccent() { return {89, 191, 255}; }

QColor red() { return {255, 69, 58}; }
QColor orange() { return {255, 159, 10}; }
QColor yellow() { return {255, 214, 10}; }
QColor green() { return {48, 209, 88}; }
QColor blue() { return {10, 132, 255}; }
QColor purple() { return {191, 90, 242}; }
QColor gray() { return {142, 142, 147}; }

QColor primaryText() { return white(0.85f); }
QColor secondaryText() { return white(0.55f); }
QColor tertiaryText() { return white(0.25f); }

QColor controlOutline() { return white(0.35f); }
QColor menuSeparator() { return white(0.15f); }

int trackPaletteIndex(std::int64_t index)
{
    constexpr std::int64_t n = kTrackPaletteSize;
    // The inner remainder comes first, which keeps the sum between 1 and 15 even for the extreme
    // 64-bit values. For -10 it is -2, then 6 after adding 8, and the outer remainder leaves 6.
    return static_cast<int>((index % n + n) % n);
}

QColor trackColor(std::int64_t index)
{
    const PaletteEntry& entry = kTrackPalette[static_cast<std::size_t>(trackPaletteIndex(index))];
    return QColor::fromRgbF(entry.red, entry.green, entry.blue);
}

QString trackColorName(std::int64_t index)
{
    const PaletteEntry& entry = kTrackPalette[static_cast<std::size_t>(trackPaletteIndex(index))];
    return QCoreApplication::translate("kb::DesignSystem", entry.name);
}

QFont font(TextStyle style)
{
    switch (style) {
    case TextStyle::body:
        return sansFont(13);
    case TextStyle::callout:
        return sansFont(12);
    case TextStyle::caption:
    case TextStyle::caption2:
        return sansFont(10);
    case TextStyle::headline:
        return sansFont(13, true);
    case TextStyle::title3:
        return sansFont(15);
    case TextStyle::title2:
        return sansFont(17);
    }
    // Reached only by a value outside the enumerators; it gets the body font.
    return sansFont(13);
}

QFont sansFont(double pixelSize, bool bold)
{
    return makeFont(kSansFamily, QFont::SansSerif, pixelSize, bold);
}

QFont monoFont(double pixelSize, bool bold)
{
    return makeFont(kMonoFamily, QFont::Monospace, pixelSize, bold);
}

void registerFonts()
{
    static std::once_flag once;
    // The first call settles registration for the whole process, so the QGuiApplication must exist
    // before any font is requested.
    std::call_once(once, [] {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return;
        for (const char* file : kFontFiles) {
            const QString path = QString::fromLatin1(kFontFolder) + QString::fromLatin1(file);
            // A negative id means the file could not be loaded; the loop goes on, so one absent
            // file does not keep out the others.
            if (QFontDatabase::addApplicationFont(path) < 0)
                qCWarning(Log::app, "Skrifttypen %s kunne ikke indlæses; bruger systemets standardskrift",
                          qUtf8Printable(path));
        }
    });
}

} // namespace kb::DesignSystem
