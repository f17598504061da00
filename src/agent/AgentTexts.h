#pragma once

#include <QtCore/QString>

namespace vorlex {

// The agent's model-facing texts that were written for another desktop, in their one wording for
// the Linux desktop: every phrase of the prompt, the tool descriptions and the tool answers that
// names a facility of the desktop goes through here, so the wording stays in one place.
namespace AgentTexts {

inline QString accessibilityNotGranted()
{
    return QStringLiteral(
        "Accessibility permission has not been granted. Turn on assistive technologies in the desktop's "
        "accessibility settings so that Vorlex can read other applications.");
}

// The computer the assistant runs on, as the texts name it.
inline QString thisComputer() { return QStringLiteral("this computer"); }
inline QString theUsersComputer() { return QStringLiteral("the user's computer"); }
// Where the island sits.
inline QString whereVorlexLives() { return QStringLiteral("the island at the top of the user's screen"); }
// The push-to-talk keys, by what they do: the keys themselves are a setting.
inline QString talkKeys() { return QStringLiteral("the talk hotkey"); }
// How the screen is read.
inline QString accessibilityInterface() { return QStringLiteral("the desktop's accessibility interface (AT-SPI)"); }
// What speaks the final reply.
inline QString speechVoice() { return QStringLiteral("the computer's speech synthesizer"); }

// The desktop-script tool.
inline QString scriptToolName() { return QStringLiteral("run_script"); }
inline QString scriptSchemaDescription() { return QStringLiteral("The bash script to run"); }
// What scripts are good for, with the desktop's own command-line tools.
inline QString scriptStrengths()
{
    return QStringLiteral("talking to desktop apps and services (D-Bus calls with gdbus, opening files and "
                          "addresses with xdg-open, notifications with notify-send, arranging windows with wmctrl)");
}
// The tools that drive mouse and keyboard from a script, which the prompt forbids.
inline QString scriptInputDrivers()
{
    return QStringLiteral("xdotool, ydotool, python with Xlib or evdev, writing to /dev/uinput");
}
// The target the send guard names for a script.
inline QString scriptTarget() { return QStringLiteral("Desktop script"); }

// The example apps of open_app and its schema.
inline QString openAppExamples()
{
    return QStringLiteral("Give the app's display name (\"Files\", \"Firefox\") or its desktop-file id "
                          "(\"org.gnome.Nautilus\").");
}
inline QString openAppSchemaDescription() { return QStringLiteral("The app's name or desktop-file id"); }
// The messaging apps that the send cautions name.
inline QString messagingApps() { return QStringLiteral("WhatsApp, Signal, Slack, Telegram, Discord"); }
// The modifier of shortcuts in examples.
inline QString shortcutModifier() { return QStringLiteral("ctrl"); }
// The app examples of the activity-history filter.
inline QString activityAppExamples() { return QStringLiteral("Firefox, Chrome, Netflix"); }
// Reminders go to Vorlex's own system rather than to another app.
inline QString otherRemindersApp() { return QStringLiteral("another reminders app"); }

// The runner's answers.
inline QString scriptStuck()
{
    return QStringLiteral("A previous script never finished and is still holding the script queue. Use another "
                          "approach for now.");
}
inline QString scriptTimedOut(int seconds)
{
    return QStringLiteral("The script did not finish within %1 seconds and was abandoned. Keep scripts short: to "
                          "wait for something, end the script and use the wait tool.")
        .arg(seconds);
}
inline QString scriptNotStarted() { return QStringLiteral("The script could not be started."); }
inline QString scriptNotStarted(const QString& why)
{
    return QStringLiteral("The script could not be started: %1").arg(why);
}
inline QString scriptError(const QString& message) { return QStringLiteral("Script error: %1").arg(message); }
inline QString scriptBlocked(const QString& why)
{
    return QStringLiteral("This script was not run because of policy: %1").arg(why);
}
inline QString scriptDenied()
{
    return QStringLiteral("The user denied this script on the approval card; it was not run. Do not run it again "
                          "unless the user asks.");
}
inline QString terminalDenied()
{
    return QStringLiteral("The user denied ending this line in the terminal on the approval card; nothing was run. "
                          "Do not try again unless the user asks.");
}
inline QString scriptSucceeded() { return QStringLiteral("The script ran successfully."); }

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
