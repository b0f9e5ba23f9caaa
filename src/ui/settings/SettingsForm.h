#pragma once

#include <QString>

class QFormLayout;
class QGroupBox;
class QLabel;
class QLayout;
class QScrollArea;
class QWidget;

namespace kb::SettingsForm {

// The pieces every settings tab is built from: a section is a titled group box holding a
// two-column form; explanations are caption rows across both columns. Texts that come
// from models are shown as plain text, never as markup. Main thread only.

enum class Tone { secondary, warning, error };

// The tabs' own spacing, in logical pixels.
inline constexpr int kSectionSpacing = 14;
inline constexpr int kTabMargin = 16;

// A column for a tab's sections, and the scroll area that shows it (the tab's widget).
QWidget* column(QWidget* parent = nullptr);
QScrollArea* scrolled(QWidget* content);

// A titled section appended to `tabColumn`; its form is form(section).
QGroupBox* addSection(QWidget& tabColumn, const QString& title);
QFormLayout& form(QGroupBox& section);

// A wrapped caption in the caption font and the colour of `tone`, as plain text.
QLabel* caption(const QString& text, Tone tone = Tone::secondary, QWidget* parent = nullptr);
// A plain-text label in the body font and the colour of `tone`.
QLabel* plainLabel(const QString& text, Tone tone = Tone::secondary, QWidget* parent = nullptr);
// Re-colours a caption or label.
void setTone(QLabel& label, Tone tone);
// A caption row across both columns of `form`.
QLabel* addCaptionRow(QFormLayout& form, const QString& text, Tone tone = Tone::secondary);

// A horizontal group without margins, `spacing` pixels between its items (-1: the style's).
QWidget* row(QWidget* parent = nullptr, int spacing = -1);
QLayout& rowLayout(QWidget& row);

} // namespace kb::SettingsForm
