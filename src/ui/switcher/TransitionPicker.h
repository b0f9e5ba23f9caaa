#pragma once

#include <QWidget>

class QButtonGroup;
class QToolButton;

namespace kb {

class AppSettings;

// The two-segment "Cut" | "Fade" control of the switcher toolbar (each segment labelled
// with the style's stored name, untranslated), 110 pixels wide in all, bound to the
// settings' transition style: a click on a segment stores its style; a change from
// elsewhere (the control API) moves the selection without storing anything.
//
// Main thread only. The settings must outlive the picker.
class TransitionPicker final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 110;
    static constexpr int kHeight = 18;

    explicit TransitionPicker(AppSettings& settings, QWidget* parent = nullptr);

    static QString helpText();

    QToolButton& cutSegment() const { return *cut_; }
    QToolButton& fadeSegment() const { return *fade_; }

private:
    void showStyle();

    AppSettings& settings_;
    QButtonGroup* group_ = nullptr;
    QToolButton* cut_ = nullptr;
    QToolButton* fade_ = nullptr;
};

} // namespace kb
