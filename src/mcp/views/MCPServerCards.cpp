/*
 * Offers the registry's servers to QML as a list model, one row per server in the registry's
 * order. Changes in the registry or the drafts lead to sync, which compares fresh rows with the
 * stored ones and reports what differs. Rows that are new or differ in more than the draft also
 * start an asynchronous keyring read, whose result returns through keyringDone and is kept by
 * server name beside the rows. Busy and expanded state are set from outside and feed into data()
 * in the same way.
 */
#include "mcp/views/MCPServerCards.h"

#include "foundation/Job.h"
#include "foundation/Localization.h"
#include "mcp/MCPOAuth.h"
#include "mcp/MCPRegistry.h"
#include "mcp/MCPSecrets.h"
#include "state/AppState.h"

#include <QtCore/QPointer>

#include <algorithm>

namespace vorlex {

namespace {

using Case = MCPServerStatus::Case;

// Everything is taken by value because the coroutine goes on after its caller has returned. The
// accounts are listed with the token first, if the server is remote, then the environment keys;
// the results are picked out by those same positions.
QCoro::Task<void> readKeyring(QPointer<MCPServerCards> cards, MCPServerConfig config,
                              std::function<void(MCPServerCards&, MCPServerCards::Keyring)> done)
{
    const bool remote = remoteEndpoint(config).has_value();
    QStringList accounts;
    if (remote)
        accounts.append(MCPOAuth::tokenAccount(config.name));
    for (const QString& key : config.environmentKeys)
        accounts.append(MCPSecrets::environmentAccount(config.name, key));
    MCPServerCards::Keyring keyring;
    try {
        const std::vector<std::optional<QString>> values = co_await MCPSecrets::read(accounts);
        qsizetype next = 0;
        if (remote) {
            // A stored token that cannot be decoded counts as not signed in.
            keyring.signedIn = values[0] && MCPOAuth::Tokens::decode(*values[0]).has_value();
            next = 1;
        }
        // For a remote server with two keys the values are token, first key, second key, so next
        // starts at 1; for a local one it starts at 0. An empty stored value counts as missing.
        for (const QString& key : config.environmentKeys) {
            const std::optional<QString>& value = values[size_t(next++)];
            if (value && !value->isEmpty())
                keyring.storedKeys.insert(key);
        }
    } catch (...) {
        // Drops what was filled in before the failure, so a card does not show half a result. The
        // callback below still runs, which lets the read be marked as finished.
        keyring = {};
    }
    // The model may have been destroyed while the read was suspended; the QPointer is null then.
    if (cards)
        done(*cards, keyring);
}

} // namespace

MCPServerCards::MCPServerCards(AppState& state, MCPRegistry& registry, QObject* parent)
    : QAbstractListModel(parent), m_state(state), m_registry(registry)
{
    connect(&registry, &MCPRegistry::serversChanged, this, &MCPServerCards::sync);
    connect(&registry, &MCPRegistry::statusesChanged, this, &MCPServerCards::sync);
    connect(&registry, &MCPRegistry::discoveredToolsChanged, this, &MCPServerCards::sync);
    connect(&state, &AppState::mcpClientIDDraftsChanged, this, &MCPServerCards::sync);
    // A new language leaves the rows equal, so sync would report nothing; the roles with
    // translated text are announced directly.
    connect(&Localization::shared(), &Localization::languageChanged, this,
            [this] { changedAll({statusTextRole, errorHintRole, toolsTitleRole}); });
    sync();
}

MCPServerCards::~MCPServerCards() = default;

// A flat list: an item has no children, so a valid parent gives 0.
int MCPServerCards::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

// Counts offered tools that are allowed, not the allowed names themselves: with a, b and c allowed
// and a and d offered the result is 1.
int MCPServerCards::enabledCount(const MCPServerConfig& config, const QList<MCPTool>& tools)
{
    return int(std::count_if(tools.begin(), tools.end(), [&](const MCPTool& tool) { return config.allowedTools.contains(tool.name); }));
}

QVariant MCPServerCards::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row& row = m_rows[size_t(index.row())];
    const MCPServerConfig& config = row.config;
    const bool remote = remoteEndpoint(config).has_value();
    // Until the first read has finished this is a default Keyring, and the keys are listed as not
    // stored.
    const Keyring keyring = m_keyring.value(config.name);
    const Case status = row.status.kind;
    const Localization& texts = Localization::shared();
    switch (role) {
    case nameRole: return config.name;
    case remoteRole: return remote;
    case addressRole: return config.summary();
    case enabledRole: return config.enabled;
    case statusRole: return int(status);
    case statusTextRole: return row.status.text();
    case failureRole: return status == Case::failed ? row.status.message : QString();
    case errorHintRole:
        return status == Case::failed && !remote ? texts.format(QStringLiteral("mcp.error.hint"), {config.command}) : QString();
    case authHintRole: return status == Case::needsAuthorization;
    case clientFormRole: return status == Case::needsClientID;
    case clientDraftRole: return row.draft;
    case saveDisabledRole: return row.draft.trimmed().isEmpty() || m_busy;
    case secretsRole: {
        QVariantList secrets;
        for (const QString& key : config.environmentKeys)
            secrets.append(QVariantMap{{QStringLiteral("key"), key}, {QStringLiteral("stored"), keyring.storedKeys.contains(key)}});
        return secrets;
    }
    case toolsRole: {
        QVariantList tools;
        for (const MCPTool& tool : row.tools)
            tools.append(QVariantMap{{QStringLiteral("name"), tool.name},
                                     {QStringLiteral("title"), tool.title.value_or(QString())},
                                     {QStringLiteral("description"), tool.description},
                                     {QStringLiteral("mutating"), tool.isMutating},
                                     {QStringLiteral("enabled"), config.allowedTools.contains(tool.name)}});
        return tools;
    }
    case toolsTitleRole:
        return texts.format(QStringLiteral("mcp.tools.title"), {enabledCount(config, row.tools), int(row.tools.size())});
    case expandedRole: return m_expanded.contains(config.name);
    case mutatingRole:
        return std::any_of(row.tools.begin(), row.tools.end(), [](const MCPTool& tool) { return tool.isMutating; });
    // With no tools both sides are 0, so the button is disabled.
    case enableAllDisabledRole: return enabledCount(config, row.tools) == row.tools.size();
    case signInRole: return remote && status == Case::needsAuthorization;
    case reconnectDisabledRole:
        // While a remote server waits for sign-in only a running operation blocks the button, even
        // if the server is switched off. In other states the server must be enabled as well.
        return (remote && status == Case::needsAuthorization) ? m_busy : (!config.enabled || m_busy);
    case signedInRole: return remote && keyring.signedIn;
    default: return {};
    }
}

QHash<int, QByteArray> MCPServerCards::roleNames() const
{
    // Delegates bind to these names. Item already has a property called enabled, which a role of
    // that name would clash with.
    return {{nameRole, "name"},
            {remoteRole, "remote"},
            {addressRole, "address"},
            {enabledRole, "serverEnabled"},
            {statusRole, "status"},
            {statusTextRole, "statusText"},
            {failureRole, "failure"},
            {errorHintRole, "errorHint"},
            {authHintRole, "authHint"},
            {clientFormRole, "clientForm"},
            {clientDraftRole, "clientDraft"},
            {saveDisabledRole, "saveDisabled"},
            {secretsRole, "secrets"},
            {toolsRole, "tools"},
            {toolsTitleRole, "toolsTitle"},
            {expandedRole, "expanded"},
            {mutatingRole, "hasMutating"},
            {enableAllDisabledRole, "enableAllDisabled"},
            {signInRole, "signIn"},
            {reconnectDisabledRole, "reconnectDisabled"},
            {signedInRole, "signedIn"}};
}

void MCPServerCards::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    // These are the roles data() derives from m_busy; another one that reads it has to be added
    // here.
    changedAll({saveDisabledRole, reconnectDisabledRole});
}

void MCPServerCards::setExpanded(const QSet<QString>& expanded)
{
    // The new set is in place before the signals go out, since views call data() while handling
    // them. Only rows whose membership flipped are announced.
    const QSet<QString> before = std::exchange(m_expanded, expanded);
    for (int i = 0; i < int(m_rows.size()); ++i)
        if (before.contains(m_rows[size_t(i)].config.name) != expanded.contains(m_rows[size_t(i)].config.name))
            Q_EMIT dataChanged(index(i), index(i), {expandedRole});
}

int MCPServerCards::rowOf(const QString& name) const
{
    const auto found = std::find_if(m_rows.begin(), m_rows.end(), [&](const Row& row) { return row.config.name == name; });
    return found == m_rows.end() ? -1 : int(found - m_rows.begin());
}

// None of the connections made in the constructor reports a changed secret, so a caller that
// stored or removed one asks for a new read here. An unknown name is ignored.
void MCPServerCards::reread(const QString& name)
{
    const int i = rowOf(name);
    if (i >= 0)
        read(m_rows[size_t(i)].config);
}

// Takes a snapshot from registry and state. A server without an entry counts as stopped, with no
// tools and an empty draft.
MCPServerCards::Row MCPServerCards::rowFor(const MCPServerConfig& config) const
{
    return Row{config, m_registry.statuses().value(config.name, MCPServerStatus::stopped()),
               m_registry.discoveredTools().value(config.name), m_state.mcpClientIDDrafts().value(config.name)};
}

void MCPServerCards::sync()
{
    const QList<MCPServerConfig>& servers = m_registry.servers();
    // Rows of servers that have gone, from the back so the indices hold.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        // A copy, because the row that owns the name is erased before the name is last used.
        const QString name = m_rows[size_t(i)].config.name;
        if (std::none_of(servers.begin(), servers.end(), [&](const MCPServerConfig& c) { return c.name == name; })) {
            beginRemoveRows({}, i, i);
            m_rows.erase(m_rows.begin() + i);
            endRemoveRows();
            m_keyring.remove(name);
            // A read still running for this server will find 0 here instead of its own number and
            // be discarded.
            m_reads.remove(name);
        }
    }
    // Then each position in the registry's order: the same server, one moved up, or a new one.
    for (qsizetype i = 0; i < servers.size(); ++i) {
        // At this point rows 0 to i - 1 already match the registry's order, so the server wanted
        // at i is either at i, further down or new.
        const Row fresh = rowFor(servers[i]);
        const size_t at = size_t(i);
        if (at >= m_rows.size() || m_rows[at].config.name != fresh.config.name) {
            const auto found = std::find_if(m_rows.begin() + i, m_rows.end(),
                                            [&](const Row& row) { return row.config.name == fresh.config.name; });
            if (found == m_rows.end()) {
                beginInsertRows({}, int(i), int(i));
                m_rows.insert(m_rows.begin() + i, fresh);
                endInsertRows();
                read(fresh.config);
                // The inserted row is already the fresh one, so there is nothing left to compare.
                continue;
            }
            const int from = int(found - m_rows.begin());
            // from is greater than i, because position i has just failed the name check; an upward
            // move may name its final position as the destination. With rows a, b, c and the order
            // c, a, b, the first pass moves row 2 to 0 and the other two then match.
            beginMoveRows({}, from, from, {}, int(i));
            Row moved = std::move(*found);
            m_rows.erase(found);
            m_rows.insert(m_rows.begin() + i, std::move(moved));
            endMoveRows();
        }
        if (!(m_rows[at] == fresh)) {
            // A typed character changes only the field's own value.
            const bool onlyDraft = m_rows[at].config == fresh.config && m_rows[at].status == fresh.status
                                   && m_rows[at].tools == fresh.tools;
            // Stored before the signal, so that a view reading at once gets the new values.
            m_rows[at] = fresh;
            if (onlyDraft) {
                Q_EMIT dataChanged(index(int(i)), index(int(i)), {clientDraftRole, saveDisabledRole});
            } else {
                Q_EMIT dataChanged(index(int(i)), index(int(i)));
                // The configuration decides which accounts are read, so the stored result may no
                // longer fit. A changed draft does not touch the keyring and skips this.
                read(fresh.config);
            }
        }
    }
}

void MCPServerCards::read(const MCPServerConfig& config)
{
    // One counter serves all servers, so a server removed and added again gets a new number rather
    // than one an older read still carries.
    const int generation = ++m_generation;
    m_reads.insert(config.name, generation);
    const QString name = config.name;
    QPointer<MCPServerCards> self(this);
    // The lambda just hands its captures to readKeyring, which copies them into its own coroutine
    // frame, so the task does not depend on the lambda or on the caller's config.
    Job::start([self, config, generation, name](CancelToken) {
        return readKeyring(self, config,
                           [generation, name](MCPServerCards& cards, Keyring keyring) { cards.keyringDone(name, generation, keyring); });
    });
}

void MCPServerCards::keyringDone(const QString& name, int generation, Keyring keyring)
{
    // Reads may finish out of order. If read 5 follows read 4 for the same server, the map holds
    // 5, and 4 is dropped whenever it arrives.
    if (m_reads.value(name) != generation)
        return;
    m_reads.remove(name);
    // Compared before the insert overwrites the old value. A first result equal to the default
    // Keyring emits nothing, since the card already shows that.
    const bool changed = m_keyring.value(name) != keyring;
    m_keyring.insert(name, keyring);
    if (const int i = rowOf(name); i >= 0 && changed)
        Q_EMIT dataChanged(index(i), index(i), {secretsRole, signedInRole});
}

void MCPServerCards::changedAll(const QList<int>& roles)
{
    // Without rows the last index would be -1, which is no valid range to announce.
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), roles);
}

} // namespace vorlex
