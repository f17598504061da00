#pragma once

#include "foundation/AppError.h"

#include <QtCore/QString>

namespace vorlex {

// The failure of an MCP connection, transport or sign-in. Its message is the user-facing text,
// made when the error is raised: the carried text itself for serverError, else the case's
// "mcp.error." format filled with the carried text (notRunning carries none).
class MCPError : public AppError {
public:
    enum class Case { launchFailed, timeout, protocolError, serverError, needsAuthorization, needsClientID, notRunning };

    MCPError(Case kind, QString text = {});

    // A reply past MCPTransport::messageLimit: a limit of ours, named in the text.
    static MCPError tooLarge();

    Case kind() const { return m_case; }
    // The text the case carries (the method of a time-out, the server's message, ...).
    const QString& text() const { return m_text; }
    QString errorDescription() const { return message(); }

private:
    Case m_case;
    QString m_text;
};

} // namespace vorlex
