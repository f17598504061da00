#pragma once

#include <QtCore/QString>

namespace vorlex {

// The agent's model-facing texts that were written for another desktop, in their one wording for
// the Linux desktop.
namespace AgentTexts {

inline QString accessibilityNotGranted()
{
    return QStringLiteral(
        "Accessibility permission has not been granted. Turn on assistive technologies in the desktop's "
        "accessibility settings so that Vorlex can read other applications.");
}

} // namespace AgentTexts
} // namespace vorlex
