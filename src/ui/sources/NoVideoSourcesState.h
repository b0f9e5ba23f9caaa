#pragma once

#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

// The middle of the studio's "no video sources" placeholder, shared by the source grid and
// the multiview, each of which frames it in its own margins and stretch: the "video.slash"
// symbol (40 pixels, secondary text colour), the bold "No video sources" title and, under
// it, `detail` (the DeckLink status) wrapped and centred in the secondary text colour.
//
// Main thread only.
namespace kb::NoVideoSourcesState {

inline constexpr int kSymbolSize = 40;

// Adds the three to `column`, as children of `owner`; returns the detail line, which the
// caller keeps current.
QLabel* addTo(QVBoxLayout& column, QWidget& owner, const QString& detail);

} // namespace kb::NoVideoSourcesState
