#pragma once

#include <QColor>
#include <QPen>
#include <QString>

#include <functional>
#include <map>

class QPainter;

// Inside the painted symbols (SymbolIcon): the table of painters and what they share.
namespace kb::SymbolIcon::detail {

// Every symbol is drawn in a unit square (0…1 both ways, y down); the painter is scaled
// to the box before. Lines are 0.085 wide: 1.4 pixels at a 16-pixel symbol.
inline constexpr double kStroke = 0.085;

using Painter = std::function<void(QPainter&, const QColor&)>;
using PainterTable = std::map<QString, Painter>;

// A round-capped, round-joined line of `width` units.
QPen strokePen(const QColor& color, double width = kStroke);

// The symbols of the source wall, the guest invitation and the call panel's guest rows:
// "plus", "minus", "checkmark", "record.circle", "record.circle.fill", "video.slash",
// "video.slash.fill", "mic.slash.fill", "doc.on.doc", "person.crop.circle.badge.plus",
// "link", "link.badge.plus", "person.fill.xmark"; and the first-run assistant's
// "rectangle.on.rectangle" and "timeline.selection".
void addStudioSymbols(PainterTable& table);

// The symbols of the switcher toolbar: "tv", "tv.fill", "phone", "phone.fill",
// "square.grid.3x3", "square.grid.2x2", "rectangle.leadinghalf.inset.filled"; and of the
// call manager panel: "phone.down.fill", "phone.badge.waveform", "pause.circle.fill",
// "cart".
void addSwitcherSymbols(PainterTable& table);

// The symbols of the audio pane: "chevron.down", "chevron.right", "square.grid.3x2.fill",
// "xmark.circle.fill", "exclamationmark.triangle.fill", "waveform.badge.exclamationmark",
// "waveform.badge.plus", "waveform.slash".
void addAudioSymbols(PainterTable& table);
// The symbols of the session browser and the soundboard tile: "repeat", "gearshape",
// "square.and.arrow.up", "folder", "play.circle", "stop.circle.fill", "stop.fill",
// "arrow.up.forward.square".
void addBrowserSymbols(PainterTable& table);
// The symbols of the settings window: "waveform", "bookmark", "video", "lifepreserver",
// "dot.radiowaves.left.and.right", "plus.circle", "minus.circle".
void addSettingsSymbols(PainterTable& table);
// The symbols of the status bar: "internaldrive", "checkmark.circle",
// "checkmark.circle.fill", "exclamationmark.octagon.fill", "xmark.octagon.fill", "cpu",
// "network", "gauge.with.needle", "play.slash.fill", "wand.and.stars",
// "clock.arrow.2.circlepath" (its "exclamationmark.triangle.fill" and "waveform.slash"
// are the audio pane's).
void addStatusSymbols(PainterTable& table);

} // namespace kb::SymbolIcon::detail
