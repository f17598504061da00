#pragma once

#include <array>
#include <optional>

namespace vorlex {

// The pages of the first-run tour. The raw value is stored under "onboardingStep"; 1 is no
// step (it once was one and still reads as permissions, see AppState::currentOnboardingStep).
enum class OnboardingStep { welcome = 0, permissions = 2, talk = 3, dictate = 4, done = 5 };

inline constexpr std::array<OnboardingStep, 5> allOnboardingSteps{
    OnboardingStep::welcome, OnboardingStep::permissions, OnboardingStep::talk, OnboardingStep::dictate,
    OnboardingStep::done};

inline std::optional<OnboardingStep> onboardingStepFrom(long long raw)
{
    for (OnboardingStep step : allOnboardingSteps)
        if (static_cast<long long>(step) == raw)
            return step;
    return std::nullopt;
}

} // namespace vorlex
