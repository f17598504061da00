#pragma once

#include <QtCore/QString>

#include <cstdint>

namespace vorlex {

// The state of one configured server as the connections screen shows it.
struct MCPServerStatus {
    enum class Case { running, failed, stopped, starting, needsAuthorization, needsClientID };

    Case kind = Case::stopped;
    // running only.
    int64_t toolCount = 0;
    // failed only: shown elsewhere, not in the status text.
    QString message;

    static MCPServerStatus running(int64_t toolCount) { return {Case::running, toolCount, {}}; }
    static MCPServerStatus failed(QString message) { return {Case::failed, 0, std::move(message)}; }
    static MCPServerStatus stopped() { return {Case::stopped, 0, {}}; }
    static MCPServerStatus starting() { return {Case::starting, 0, {}}; }
    static MCPServerStatus needsAuthorization() { return {Case::needsAuthorization, 0, {}}; }
    static MCPServerStatus needsClientID() { return {Case::needsClientID, 0, {}}; }

    bool operator==(const MCPServerStatus&) const = default;

    // The status line in the interface language.
    QString text() const;
};

} // namespace vorlex
