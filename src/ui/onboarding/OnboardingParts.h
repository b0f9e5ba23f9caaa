#pragma once

#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace kb::OnboardingParts {

// What every step of the first-run assistant is built from. Texts are plain text, never
// markup. Main thread only.

inline constexpr int kStepSpacing = 14;

// The step's column: leading and top aligned, kStepSpacing between its elements.
QVBoxLayout& column(QWidget& step);

// A step title: the large bold title of the welcome and finish steps, or the smaller
// one of the others.
enum class TitleSize { large, step };
QLabel* title(const QString& text, TitleSize size = TitleSize::step);

// A wrapped explanation in the body font, secondary colour.
QLabel* explanation(const QString& text);

} // namespace kb::OnboardingParts
