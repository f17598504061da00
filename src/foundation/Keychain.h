#pragma once

#include <QtCore/QString>

#include <chrono>
#include <optional>

namespace vorlex {

// The user's secrets (API keys, connection credentials) in the Secret Service of the desktop,
// one item per account name under the service "com.kestrova.vorlex", in the default collection.
// Nothing is ever shown to the user and nothing falls back to a plain file: failures are
// logged and answered with "no value" or false. Every call is bounded by a time-out, so a
// desktop without a Secret Service, or one that stalls, never holds the caller up for long.
// Synchronous; callable from any thread.
class Keychain {
public:
    static constexpr const char* service = "com.kestrova.vorlex";
    // Bounds of one call. A read answers within a few seconds or counts as no value; a write,
    // which the user starts from the settings and which may bring up the keyring's own prompt
    // to create or unlock the collection, leaves time to answer it.
    static constexpr std::chrono::milliseconds readTimeout{5000};
    static constexpr std::chrono::milliseconds writeTimeout{30000};

    // The stored text, or nothing (missing items silently; failures with a log line).
    static std::optional<QString> read(const QString& account);
    // Stores secret for account, replacing an earlier one; the empty text removes the item.
    // True when the keyring now holds what was asked.
    static bool write(const QString& account, const QString& secret);
    // Deletes the account's item. True also when there was none.
    static bool remove(const QString& account);
};

} // namespace vorlex
