/*
 * Turns a phase into colours, bar heights and a cloud level with functions that keep no state, so
 * the caller passes in the live level and the time. isMoving decides whether barHeight computes a
 * wave at all.
 */
#include "notch/PhaseLook.h"

#include <cmath>

namespace vorlex {

PhaseLook::Palette PhaseLook::palette(AppState::Phase phase)
{
    const auto rgb = [](float r, float g, float b) { return QColor::fromRgbF(r, g, b); };
    using P = AppState::Phase;
    switch (phase) {
    case P::idle:
        return {QColor::fromRgbF(1, 1, 1, 0.8f), QColor::fromRgbF(1, 1, 1, 0.8f)};
    case P::listening:
        return {rgb(0.42f, 0.86f, 0.55f), rgb(0.62f, 0.96f, 0.72f)};
    case P::thinking:
        return {rgb(0.72f, 0.52f, 1.0f), rgb(0.50f, 0.68f, 1.0f)};
    case P::acting:
        return {rgb(0.45f, 0.68f, 1.0f), rgb(0.45f, 0.90f, 1.0f)};
    case P::confirming:
        return {rgb(1.0f, 0.78f, 0.30f), rgb(1.0f, 0.62f, 0.25f)};
    case P::speaking:
        return {rgb(0.35f, 0.85f, 0.95f), rgb(0.55f, 0.70f, 1.0f)};
    case P::success:
        return {rgb(0.40f, 0.85f, 0.50f), rgb(0.70f, 0.95f, 0.55f)};
    case P::failure:
        return {rgb(1.0f, 0.60f, 0.30f), rgb(1.0f, 0.42f, 0.38f)};
    case P::notice:
        return {rgb(0.80f, 0.85f, 1.0f), rgb(0.95f, 0.95f, 1.0f)};
    case P::task:
        return {rgb(0.60f, 0.58f, 1.0f), rgb(0.45f, 0.75f, 1.0f)};
    }
    // Reached when no case matches, and gives the same translucent white as idle.
    return {QColor::fromRgbF(1, 1, 1, 0.8f), QColor::fromRgbF(1, 1, 1, 0.8f)};
}

bool PhaseLook::isMoving(AppState::Phase phase)
{
    using P = AppState::Phase;
    return phase == P::listening || phase == P::thinking || phase == P::acting || phase == P::speaking
        || phase == P::task;
}

qreal PhaseLook::barHeight(AppState::Phase phase, qreal level, int index, qreal t)
{
    // Still phases rest at 3, which is also the lowest point of the wave below.
    if (!isMoving(phase))
        return 3;
    using P = AppState::Phase;
    const qreal speed = phase == P::thinking ? 5.5 : 8;
    qreal amplitude = 5;
    if (phase == P::speaking)
        amplitude = 9;
    else if (phase == P::listening)
        amplitude = 13 * level + 3;
    // The sine is shifted and halved to run from 0 to 1, so the height stays between 3 and 3 +
    // amplitude. Listening at level 0.5 has amplitude 9.5 and peaks at 12.5.
    return 3 + amplitude * (std::sin(0.7 * index + speed * t) + 1) / 2;
}

qreal PhaseLook::cloudLevel(AppState::Phase phase, qreal level)
{
    return phase == AppState::Phase::listening ? level : 0;
}

} // namespace vorlex
