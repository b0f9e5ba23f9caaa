#pragma once

#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

namespace kb {

// The first-run assistant's steps, in the order it shows them (indices 0 to 5).
enum class OnboardingStep { welcome, format, storage, nle, markers, done };

inline constexpr std::array<OnboardingStep, 6> kAllOnboardingSteps{
    OnboardingStep::welcome, OnboardingStep::format,  OnboardingStep::storage,
    OnboardingStep::nle,     OnboardingStep::markers, OnboardingStep::done};

namespace OnboardingSteps {

// The position of `step` in kAllOnboardingSteps.
int indexOf(OnboardingStep step);

// The step `offset` places from `step`; none past either end (no wrap-around).
std::optional<OnboardingStep> moved(OnboardingStep step, std::int64_t offset);

// A whole decimal number as the command line gives it: an optional "+" or "-" and one or
// more ASCII digits, nothing else (no spaces), within the signed 64-bit range. None for
// anything else: empty, a sign alone, another character, an overflow.
std::optional<std::int64_t> parseWholeNumber(const QString& text);

// The step "--qc-onboarding N" names: only the first "--qc-onboarding" counts, and its
// next argument must read as a number from 0 to 5. None when it is absent, the last
// argument, or followed by anything else.
std::optional<OnboardingStep> requestedStep(const QStringList& arguments);

} // namespace OnboardingSteps
} // namespace kb
