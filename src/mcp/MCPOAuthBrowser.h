#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QUrl>

#include <functional>

namespace vorlex {

// Opens a sign-in page in the user's browser through the desktop portal's OpenURI, so the
// address with its state and code challenge is no argument on a command line that every user
// of the machine can read. Where the session bus has no portal, or the portal refuses, the
// caller's own opener takes the page. Main thread only.
class MCPOAuthBrowser {
public:
    // Resolves once the page was handed on.
    static QCoro::Task<void> open(QUrl url, std::function<void(const QUrl&)> otherwise);
};

} // namespace vorlex
