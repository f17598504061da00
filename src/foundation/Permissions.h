#pragma once

#include "foundation/PermissionStatus.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

namespace vorlex::Permissions {

// The desktop's privacy and accessibility facilities, read the Linux way:
// - accessibility: the AT-SPI bus answers on the session bus and org.a11y.Status IsEnabled is on;
// - microphone: the sound server offers a capture source (monitors of outputs do not count);
// - speech: the on-device recognition model is installed;
// - screen recording: the X11 display's root window can be read.
// Every check talks to another process and so is asynchronous, each with its own time-out;
// a check that does not answer in time counts as false.

// meanwhile runs while the checks wait, before the microphone's starts.
QCoro::Task<PermissionStatus> snapshot(std::function<void()> meanwhile = {});

QCoro::Task<bool> accessibilityEnabled();
QCoro::Task<bool> microphoneAvailable();
bool speechModelInstalled();
QCoro::Task<bool> screenReadable();

// Switches the desktop's accessibility support on (org.a11y.Status IsEnabled), then answers
// whether it now is.
QCoro::Task<bool> requestAccessibility();
// There is no access prompt for these on the Linux desktop: they answer whether the facility
// is there now.
QCoro::Task<bool> requestMicrophone();
QCoro::Task<bool> requestSpeech();

// The folder of the installed en-US recognition model (acoustic model, language model and
// dictionary), searched in the XDG data folders; nothing when it is incomplete or missing.
std::optional<QString> speechModelFolder();

enum class SettingsPane { accessibility, microphone, speechRecognition, screenRecording, automation, spokenContent };

// A settings program and the arguments that open one of its pages.
struct PaneCommand {
    QString program;
    QStringList arguments;
    bool operator==(const PaneCommand&) const = default;
};

// The page of the desktop's settings program that matches pane; desktop is the value of
// XDG_CURRENT_DESKTOP. Nothing when the desktop has no such page.
std::optional<PaneCommand> settingsPaneCommand(SettingsPane pane, const QString& desktop);

// Opens the matching settings page, started with an argument list (never a shell); without
// one it only logs.
void openSettingsPane(SettingsPane pane);

} // namespace vorlex::Permissions
