/*
 * Lays out a fixed page from top to bottom: the painted mark, a title, an explanation and a block
 * of feature lines. The constructor builds it all once, with no signals connected and no pointers
 * kept, so the Qt parent tree alone owns the widgets. AppMark asks the design system for its
 * colours at each repaint, while the feature icons are rendered once into pixmaps.
 */
#include "ui/onboarding/OnboardingWelcomeStep.h"

#include "ui/kit/DesignSystem.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/onboarding/OnboardingParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace kb {
namespace {

// The application's mark: a record symbol on a dark rounded tile.
class AppMark final : public QWidget {
public:
    explicit AppMark(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(OnboardingWelcomeStep::kIconSize, OnboardingWelcomeStep::kIconSize);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset leaves room for the outline, half of which falls outside the tile's edge. From
        // 64 pixels it leaves a tile of 60, and the 12 taken off each side below leave 36 for the
        // symbol.
        const QRectF tile = QRectF(rect()).adjusted(2, 2, -2, -2);
        painter.setPen(QPen(DesignSystem::divider(), 1));
        painter.setBrush(DesignSystem::headerBackground());
        painter.drawRoundedRect(tile, 14, 14);
        SymbolIcon::paint(painter, tile.adjusted(12, 12, -12, -12), QStringLiteral("record.circle.fill"),
                          DesignSystem::red());
    }
};

// The line is made without a parent; adding it to a layout that belongs to a widget gives it one,
// and until then the caller owns it.
QWidget* featureLine(const QString& text, const QString& symbol)
{
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* icon = new QLabel(line);
    icon->setPixmap(SymbolIcon::icon(symbol, DesignSystem::playbackAccent(), 16).pixmap(16, 16));
    auto* label = new QLabel(text, line);
    // Keeps a translation containing markup characters from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(DesignSystem::font(DesignSystem::TextStyle::body));
    layout->addWidget(icon);
    layout->addWidget(label);
    layout->addStretch(1);
    return line;
}

} // namespace

OnboardingWelcomeStep::OnboardingWelcomeStep(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("onboardingWelcome"));
    QVBoxLayout& column = OnboardingParts::column(*this);
    column.addWidget(new AppMark(this), 0, Qt::AlignLeft);
    column.addWidget(OnboardingParts::title(tr("Welcome to Kestrelbloom"), OnboardingParts::TitleSize::large));
    column.addWidget(OnboardingParts::explanation(
        tr("A few quick choices and your studio is ready. Everything here can be changed later in Settings.")));

    auto* features = new QWidget(this);
    auto* list = new QVBoxLayout(features);
    list->setContentsMargins(0, 8, 0, 0);
    list->setSpacing(8);
    list->addWidget(featureLine(tr("Record every camera and mic as isolated files"), QStringLiteral("record.circle")));
    list->addWidget(
        featureLine(tr("Switch live and drop markers while you roll"), QStringLiteral("rectangle.on.rectangle")));
    list->addWidget(featureLine(tr("Open a fully synced project in your NLE"), QStringLiteral("timeline.selection")));
    column.addWidget(features);
    // Takes up the spare height, so the content stays at the top.
    column.addStretch(1);
}

} // namespace kb
