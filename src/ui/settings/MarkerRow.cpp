/*
 * Shows one marker preset as a row of controls and reports edits as signals tagged with the
 * preset's id. It changes no preset itself: show() brings the model's state in, and the signals
 * carry the operator's wishes out.
 */
#include "ui/settings/MarkerRow.h"

#include "ui/kit/ColorDot.h"
#include "ui/kit/DesignSystem.h"
#include "ui/kit/MarkerDisplayColor.h"
#include "ui/kit/SymbolButton.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>

namespace kb {
namespace {

// The picker's texts, in the order of kAllMarkerColors; not translated.
constexpr std::array<const char*, 6> kColorNames{"Green", "Yellow", "Red", "Blue", "Purple", "Orange"};

} // namespace

MarkerRow::MarkerRow(const QUuid& id, QWidget* parent)
    : QWidget(parent)
    , id_(id)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    color_ = new QComboBox(this);
    color_->setFixedWidth(kColorPickerWidth);
    // Names and colours are paired by index, so both arrays must keep the same order and length.
    // The colour travels as item data, which lets the handlers work without the index.
    for (std::size_t i = 0; i < kAllMarkerColors.size(); ++i)
        color_->addItem(QString::fromLatin1(kColorNames[i]), static_cast<int>(kAllMarkerColors[i]));
    dot_ = new ColorDot(kDotSize, this);
    name_ = new QLineEdit(this);
    name_->setPlaceholderText(tr("Marker name"));
    remove_ = new SymbolButton(QStringLiteral("minus.circle"), this);
    remove_->setSymbolColor(DesignSystem::secondaryText());
    remove_->setAccessibleName(tr("Remove"));
    layout->addWidget(color_);
    layout->addWidget(dot_);
    layout->addWidget(name_, 1);
    layout->addWidget(remove_);

    // activated and textEdited fire for the operator's actions only, so show() does not echo the
    // model's values back as edits.
    connect(color_, &QComboBox::activated, this, [this](int index) {
        emit colorChosen(id_, static_cast<MarkerColor>(color_->itemData(index).toInt()));
    });
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { emit nameEdited(id_, text); });
    connect(remove_, &SymbolButton::clicked, this, [this] { emit removeRequested(id_); });
}

void MarkerRow::show(const MarkerDefinition& definition, bool removable)
{
    shownColor_ = definition.color;
    {
        const QSignalBlocker block(color_);
        color_->setCurrentIndex(color_->findData(static_cast<int>(definition.color)));
    }
    static_cast<ColorDot*>(dot_)->setColor(markerDisplayColor(definition.color));
    const QString name = QString::fromStdString(definition.name);
    // Rewriting equal text would still move the cursor, and rewriting a focused field would
    // disturb typing.
    if (!name_->hasFocus() && name_->text() != name)
        name_->setText(name);
    remove_->setEnabled(removable);
}

} // namespace kb
