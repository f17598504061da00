#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>

namespace vorlex {

// The card offered after a first interactive connect that left some of a server's tools off.
struct MCPConnectionPrompt {
    QString server;
    // The catalogue's name for the server when it has one, else the server's name.
    QString displayName;
    int64_t toolCount = 0;
    // How many of the tools are allowed.
    int64_t openCount = 0;
    QStringList closedTools;

    bool operator==(const MCPConnectionPrompt&) const = default;
};

} // namespace vorlex
