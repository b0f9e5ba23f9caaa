#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <array>
#include <cstdint>

namespace kb::DesignSystem {

// The studio's one dark look: the colours every panel draws with, the eight-colour track
// palette, and the text styles. Sizes are logical pixels; a text size of 13 is 13 pixels
// high whatever the screen's dots per inch. Colours are sRGB, opaque unless said.
//
// Plain values, made on first use; read them on the main thread (fonts need the
// QGuiApplication).

// Behind the split panes of the main window.
QColor canvasBackground();
// The session browser and the mixer rail.
QColor panelBackground();
// Every panel header; parts of the audio timeline and its transport bar.
QColor headerBackground();
// White at 8 %: the bottom line of every panel header; separator lines.
QColor divider();
// Everything that marks a recorded session being played back.
QColor playbackAccent();

// The desktop's named colours on the dark appearance, for marker ticks, badges and states.
QColor red();
QColor orange();
QColor yellow();
QColor green();
QColor blue();
QColor purple();
QColor gray();

// Text on the dark panels: white at 85 %, 55 % and 25 %.
QColor primaryText();
QColor secondaryText();
QColor tertiaryText();

// White at 35 %: the edge of check boxes and radio buttons, so that an unticked one
// shows on every dark surface.
QColor controlOutline();
// White at 15 %: the line between groups of menu entries.
QColor menuSeparator();
// The opacity of a disabled control's track, handle or face: drawn at this, it reads as
// out of use without vanishing.
inline constexpr double kDisabledOpacity = 0.4;

// ---- Track palette ------------------------------------------------------------------
inline constexpr int kTrackPaletteSize = 8;

// The palette position of any index, negative ones included: the remainder of truncating
// division made non-negative, so -1 → 7 and 8 → 0; never overflows.
int trackPaletteIndex(std::int64_t index);
// The colour and the (translated) name of the entry at the wrapped index: "Blue",
// "Green", "Yellow", "Purple", "Orange", "Teal", "Pink", "Gray".
QColor trackColor(std::int64_t index);
QString trackColorName(std::int64_t index);

// ---- Text styles ----------------------------------------------------------------------
enum class TextStyle {
    body,     // 13
    callout,  // 12
    caption,  // 10
    caption2, // 10
    headline, // 13 bold
    title3,   // 15
    title2,   // 17
};

inline constexpr const char* kSansFamily = "DejaVu Sans";
inline constexpr const char* kMonoFamily = "DejaVu Sans Mono";

// DejaVu Sans in the style's pixel size and weight.
QFont font(TextStyle style);
// DejaVu Sans at any pixel size.
QFont sansFont(double pixelSize, bool bold = false);
// DejaVu Sans Mono, for digits that must not jump as they change (timecodes, levels).
QFont monoFont(double pixelSize, bool bold = false);

// Registers the DejaVu fonts of the system's font folder with Qt, so every view draws in
// them even where the font configuration does not offer them. Idempotent; the fonts above
// call it.
void registerFonts();

} // namespace kb::DesignSystem
