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

inline QString noApplicationFound(const QString& name)
{
    return QStringLiteral("No application called \"%1\" was found. Try the exact name or give the desktop-file id.")
        .arg(name);
}

inline QString screenNotReadable()
{
    return QStringLiteral("No screen recording permission. Vorlex can only read the screen in an X11 session whose "
                          "display lets it read the root window.");
}

} // namespace AgentTexts
} // namespace vorlex
