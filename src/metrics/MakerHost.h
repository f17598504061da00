#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>

namespace vorlex {

class SettingsStore;

// The maker's own service hosts (usage packets, the version policy, the update feed), each a
// setting that holds a base address such as "https://stats.example.org". A host must speak
// https, or plain http to a loopback address, the rule every host the program sends to follows.
namespace MakerHost {

// The address of path (percent-encoded, with its leading "/") on the host stored under
// setting; nothing when the setting is empty or holds no host that rule (isSecureOrLoopback)
// allows, which is logged.
std::optional<QUrl> url(const SettingsStore& settings, const QString& setting, const QString& path);

} // namespace MakerHost
} // namespace vorlex
