/*
 * Walks count grapheme boundaries from the start and cuts at the last one; a count of zero or less
 * gives an empty string.
 */
#include "platform/Graphemes.h"

#include <QTextBoundaryFinder>

namespace kb {

QString leadingGraphemes(const QString& text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
    }
    return text.left(end);
}

} // namespace kb
