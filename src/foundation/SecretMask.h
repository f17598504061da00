#pragma once

#include <QtCore/QString>

namespace vorlex {

// The text with what looks like a credential replaced by "***", for text that leaves the
// program or reaches the log from outside (a support report, a server's error output):
// bearer and basic authorization values, API keys of the shapes providers and hubs hand out
// ("sk-…", "sk-ant-…", "AIza…", "xai-…", "hf_…", "gh…_…", "github_pat_…"), the password of
// a URL's user part, and the values of token, key, secret and password parameters. What
// comes before a masked value (a scheme, a header or parameter name, a key's prefix) stays,
// so the text still says what was there. Any thread.
QString maskSecrets(const QString& text);

} // namespace vorlex
