/*
 * Builds the symbol, the title and the detail line as labels, top to bottom, in a column the
 * caller supplies, and keeps no state of its own. The labels belong to `owner`, so the returned
 * pointer is good only while that widget lives.
 */
#include "ui/sources/NoVideoSourcesState.h"

#include "ui/kit/DesignSystem.h"
#include "ui/kit/SymbolIcon.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace kb::NoVideoSourcesState {

QLabel* addTo(QVBoxLayout& column, QWidget& owner, const QString& detail)
{
    auto* symbol = new QLabel(&owner);
    symbol->setObjectName(QStringLiteral("noSourcesSymbol"));
    symbol->setPixmap(SymbolIcon::icon(QStringLiteral("video.slash"), DesignSystem::secondaryText(), kSymbolSize)
                          .pixmap(kSymbolSize, kSymbolSize));
    column.addWidget(symbol, 0, Qt::AlignHCenter);
    auto* title = new QLabel(QCoreApplication::translate("kb::NoVideoSourcesState", "No video sources"), &owner);
    title->setObjectName(QStringLiteral("noSourcesTitle"));
    title->setFont(DesignSystem::sansFont(DesignSystem::font(DesignSystem::TextStyle::title2).pixelSize(), true));
    column.addWidget(title, 0, Qt::AlignHCenter);
    auto* line = new QLabel(detail, &owner);
    line->setObjectName(QStringLiteral("noSourcesDetail"));
    // A label otherwise guesses the format, and a detail that looks like markup would be rendered
    // as such.
    line->setTextFormat(Qt::PlainText);
    // Wrapping makes the column's height depend on its width, so the height has to be asked for at
    // the width given.
    line->setWordWrap(true);
    line->setAlignment(Qt::AlignHCenter);
    line->setFont(DesignSystem::font(DesignSystem::TextStyle::body));
    QPalette secondary = line->palette();
    secondary.setColor(QPalette::WindowText, DesignSystem::secondaryText());
    line->setPalette(secondary);
    column.addWidget(line);
    return line;
}

} // namespace kb::NoVideoSourcesState
