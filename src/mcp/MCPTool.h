#pragma once

#include "foundation/JSONValue.h"

#include <QtCore/QString>

#include <optional>

namespace vorlex {

// One tool of a connected server.
struct MCPTool {
    // The server's own name for it: sent back when it is called, kept in allowedTools.
    QString name;
    // The name the agent sees (qualifiedName below); the identity.
    QString qualifiedName;
    std::optional<QString> title;
    QString description;
    JSONValue inputSchema;
    // The tool changes something rather than only reading.
    bool isMutating = true;

    bool operator==(const MCPTool&) const = default;

    // What the model providers take as a tool name.
    static constexpr qsizetype nameLimit = 64;

    // The server's name in lower case and the tool's name as it stands, each sanitized, joined
    // by "__"; past nameLimit its start and "_" + shortHash() of the whole name. Not made unique.
    static QString qualifiedNameFor(const QString& serverName, const QString& toolName);
    // Six hexadecimal digits of the text's SHA-1: the same in every run.
    static QString shortHash(const QString& text);
    // Keeps each user-perceived character that is an ASCII letter or digit, "_" or "-"; every
    // other one (blanks, dots, letters outside ASCII, a letter with a combining mark) becomes "_".
    static QString sanitizeNamePart(const QString& text);
};

} // namespace vorlex
