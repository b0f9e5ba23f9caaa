#pragma once

#include <QString>

namespace kb {

// The first `count` user-perceived characters (grapheme clusters) of `text`, all of it
// when shorter, so that a cut never splits an accent from its letter, a surrogate pair or
// an emoji sequence. Used for names cut to fit (default track names, input labels). Any
// thread.
QString leadingGraphemes(const QString& text, int count);

} // namespace kb
