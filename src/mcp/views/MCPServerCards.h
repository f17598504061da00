#pragma once

#include "mcp/MCPServerConfig.h"
#include "mcp/MCPServerStatus.h"
#include "mcp/MCPTool.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace vorlex {

class AppState;
class MCPRegistry;

// The cards of the connections screen, one a configured server in the registry's order. Rows
// are keyed by the server's name: a change of the registry inserts, moves, removes or updates
// only the rows it touches and never resets, so a client-id field being typed into keeps its
// text, caret and focus while another card changes. What the keyring knows of a card (signed
// in, which secrets are stored) is read off the main thread, since each read may wait seconds
// for the Secret Service, and kept until the registry changes or the server signs out.
class MCPServerCards : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the connections screen.")

public:
    enum Role {
        nameRole = Qt::UserRole + 1,
        remoteRole,
        addressRole,
        enabledRole,
        statusRole,
        statusTextRole,
        failureRole,
        errorHintRole,
        authHintRole,
        clientFormRole,
        clientDraftRole,
        saveDisabledRole,
        secretsRole,
        toolsRole,
        toolsTitleRole,
        expandedRole,
        mutatingRole,
        enableAllDisabledRole,
        signInRole,
        reconnectDisabledRole,
        signedInRole,
    };

    // A card's keyring facts; a read that failed gives none.
    struct Keyring {
        bool signedIn = false;
        QSet<QString> storedKeys;
        bool operator==(const Keyring&) const = default;
    };

    MCPServerCards(AppState& state, MCPRegistry& registry, QObject* parent = nullptr);
    ~MCPServerCards() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setBusy(bool busy);
    void setExpanded(const QSet<QString>& expanded);
    // Reads the server's keyring facts anew (after a sign-out).
    void reread(const QString& name);
    // Whether the server's keyring entries have been read and no newer read is under way.
    bool keyringSettled(const QString& name) const { return m_keyring.contains(name) && !m_reads.contains(name); }
    // The row of that server, or -1.
    int rowOf(const QString& name) const;

    // The number of tools whose name is allowed.
    static int enabledCount(const MCPServerConfig& config, const QList<MCPTool>& tools);

private:
    struct Row {
        MCPServerConfig config;
        MCPServerStatus status;
        QList<MCPTool> tools;
        QString draft;
        bool operator==(const Row&) const = default;
    };

    Row rowFor(const MCPServerConfig& config) const;
    void sync();
    void read(const MCPServerConfig& config);
    void keyringDone(const QString& name, int generation, Keyring keyring);
    void changedAll(const QList<int>& roles);

    AppState& m_state;
    MCPRegistry& m_registry;
    std::vector<Row> m_rows;
    QMap<QString, Keyring> m_keyring;
    // The newest read of each server; an older one that ends later is dropped.
    QMap<QString, int> m_reads;
    int m_generation = 0;
    QSet<QString> m_expanded;
    bool m_busy = false;
};

} // namespace vorlex
