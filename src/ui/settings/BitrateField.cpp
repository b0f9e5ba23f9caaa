#include "ui/settings/BitrateField.h"

#include "ui/settings/RecordingSettingsText.h"

namespace kb {

BitrateField::BitrateField(QWidget* parent)
    : QLineEdit(parent)
{
    setFixedWidth(kWidth);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(this, &QLineEdit::editingFinished, this, &BitrateField::commit);
}

void BitrateField::setValue(std::int64_t kbitPerSecond)
{
    value_ = kbitPerSecond;
    if (!hasFocus())
        setText(QString::number(value_));
}

void BitrateField::commit()
{
    const auto parsed = RecordingSettingsText::parseKbitPerSecond(text());
    // Only what the operator typed is stored; leaving the field untouched stores nothing.
    if (parsed && isModified()) {
        value_ = *parsed;
        emit committed(*parsed);
    }
    setText(QString::number(value_));
}

} // namespace kb
