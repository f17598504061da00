#pragma once

#include <QtCore/QString>

namespace vorlex {

// Text from outside (a server's error output, say) with what looks like a credential replaced
// by "***" before it reaches a log or a report: bearer tokens, provider key shapes (sk-...,
// AIza..., ghp_..., xoxb-..., AKIA...), the value after a key-like name ("api_key=",
// "token:", "password ", ...) and the password in a URL's user part. Any thread.
QString maskSecrets(QString text);

} // namespace vorlex
