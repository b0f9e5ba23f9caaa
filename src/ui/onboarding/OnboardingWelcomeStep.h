#pragma once

#include <QWidget>

namespace kb {

// The first-run assistant's welcome: the application's mark, "Welcome to Kestrelbloom",
// one line on what follows, and three lines on what the studio does, each with its
// symbol. Shows nothing that changes. Main thread only.
class OnboardingWelcomeStep final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIconSize = 64;

    explicit OnboardingWelcomeStep(QWidget* parent = nullptr);
};

} // namespace kb
