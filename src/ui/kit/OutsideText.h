#pragma once

#include <QString>

// Texts that come from outside the studio's own words (device, NDI, camera, card and
// source names, call errors, links): shown as they are, never as markup, mnemonics or
// shortcuts. Labels showing them use Qt::PlainText; these helpers cover the places that
// have no such switch.
namespace kb::OutsideText {

// The text as a menu entry: '&' doubled (it would mark a mnemonic and vanish), and tabs
// and line breaks as spaces (a tab would start the shortcut column).
QString menuEntry(const QString& text);

// The text as a tooltip: converted to rich text, so that "<b>x</b>" reads as typed rather
// than being guessed to be markup.
QString tooltip(const QString& text);

} // namespace kb::OutsideText
