#include "mcp/views/MCPView.h"

#include "foundation/AppError.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "mcp/MCPCatalogEntry.h"
#include "mcp/MCPRegistry.h"
#include "mcp/views/MCPLook.h"
#include "platform/clipboard/Clipboard.h"
#include "state/AppState.h"

#include <algorithm>

namespace vorlex {

// The screen's jobs. Each holds the screen weakly: it runs to its end on the registry whatever
// becomes of the page, and touches the screen's state only while the screen is still there.
struct MCPViewJobs {
    using Imports = QList<std::pair<MCPServerConfig, MCPRegistry::Secrets>>;

    static QCoro::Task<void> startUp(QPointer<MCPRegistry> registry, CancelToken token)
    {
        if (registry)
            co_await registry->connectAll(token);
    }

    static QCoro::Task<void> refresh(QPointer<MCPView> view, QPointer<MCPRegistry> registry, QList<MCPServerConfig> servers)
    {
        for (const MCPServerConfig& config : servers) {
            if (!registry)
                break;
            if (config.enabled)
                co_await registry->connect(config, false);
        }
        if (view)
            view->jobEnded();
    }

    static QCoro::Task<void> connectOne(QPointer<MCPView> view, QPointer<MCPRegistry> registry, MCPServerConfig config)
    {
        if (registry)
            co_await registry->connect(config, true);
        if (view)
            view->jobEnded();
    }

    static QCoro::Task<void> addCatalogEntry(QPointer<MCPView> view, QPointer<MCPRegistry> registry, MCPServerConfig config)
    {
        if (registry)
            co_await add(registry, config, {});
        if (view)
            view->setConnecting({});
    }

    // False when the registry refused the server (a name it cannot take, a keyring that did
    // not take its secrets).
    static QCoro::Task<bool> add(QPointer<MCPRegistry> registry, MCPServerConfig config, MCPRegistry::Secrets secrets)
    {
        try {
            co_await registry->addOrUpdate(config, secrets, true);
            co_return true;
        } catch (...) {
            logError(QStringLiteral("MCP sunucusu eklenemedi (") + config.name + QStringLiteral("): ")
                     + errorDescription(std::current_exception()));
            co_return false;
        }
    }

    static QCoro::Task<void> import(QPointer<MCPView> view, QPointer<AppState> state, QPointer<MCPRegistry> registry,
                                    Imports imports, QStringList skipped)
    {
        for (const auto& [config, secrets] : imports) {
            if (!registry)
                break;
            if (const bool added = co_await add(registry, config, secrets); !added)
                skipped.append(config.name);
        }
        if (view)
            view->jobEnded();
        // What was not added stays in the draft, with the names in the banner.
        if (!skipped.isEmpty()) {
            if (view)
                view->setImportError(MCPView::skippedText(skipped));
            co_return;
        }
        if (state) {
            state->setMcpAddOpen(false);
            state->setMcpConfigDraft(QString());
        }
    }

    static QCoro::Task<void> setEnabled(QPointer<MCPRegistry> registry, QString name, bool enabled)
    {
        if (registry)
            co_await registry->setEnabled(name, enabled);
    }

    static QCoro::Task<void> saveClientID(QPointer<MCPView> view, QPointer<AppState> state, QPointer<MCPRegistry> registry,
                                          QString clientID, QString name)
    {
        if (registry)
            co_await registry->useClientID(clientID, name);
        if (view)
            view->jobEnded();
        if (state) {
            QMap<QString, QString> drafts = state->mcpClientIDDrafts();
            drafts.remove(name);
            state->setMcpClientIDDrafts(drafts);
        }
    }
};

MCPView::MCPView(AppState& state, MCPRegistry& registry, QObject* parent)
    : QObject(parent), m_state(&state), m_registry(&registry), m_cards(state, registry)
{
    connect(&registry, &MCPRegistry::serversChanged, this, [this] {
        Q_EMIT changed();
        Q_EMIT catalogChanged();
    });
    connect(&state, &AppState::mcpAddOpenChanged, this, &MCPView::changed);
    connect(&state, &AppState::mcpConfigDraftChanged, this, &MCPView::changed);
    connect(&Localization::shared(), &Localization::languageChanged, this, [this] {
        Q_EMIT changed();
        Q_EMIT catalogChanged();
    });
    QPointer<MCPRegistry> weak(&registry);
    m_startup = Job::start([weak](CancelToken token) { return MCPViewJobs::startUp(weak, token); });
}

MCPView::~MCPView() { m_startup.cancel(); }

bool MCPView::addOpen() const { return m_state && m_state->mcpAddOpen(); }

QString MCPView::addTitle() const
{
    return Localization::shared().string(addOpen() ? QStringLiteral("common.cancel") : QStringLiteral("mcp.add"));
}

QString MCPView::addSymbol() const { return addOpen() ? QStringLiteral("xmark") : QStringLiteral("plus"); }

QString MCPView::draft() const { return m_state ? m_state->mcpConfigDraft() : QString(); }

void MCPView::setDraft(const QString& draft)
{
    if (m_state)
        m_state->setMcpConfigDraft(draft);
}

bool MCPView::serversEmpty() const { return !m_registry || m_registry->servers().isEmpty(); }

bool MCPView::saveRefused() const { return m_registry && m_registry->savesRefused(); }

QVariantList MCPView::catalog() const
{
    QVariantList rows;
    const Localization& texts = Localization::shared();
    for (const MCPCatalogEntry& entry : MCPCatalogEntry::catalog()) {
        if (server(entry.name))
            continue;
        rows.append(QVariantMap{
            {QStringLiteral("name"), entry.name},
            {QStringLiteral("displayName"), entry.displayName},
            {QStringLiteral("detail"), entry.detail},
            {QStringLiteral("symbol"), entry.symbol},
            {QStringLiteral("connectTitle"),
             texts.string(m_connecting == entry.name ? QStringLiteral("mcp.connecting") : QStringLiteral("mcp.connect"))},
            {QStringLiteral("connectDisabled"), !m_connecting.isEmpty()},
        });
    }
    return rows;
}

QString MCPView::skippedText(const QStringList& names)
{
    return Localization::shared().format(QStringLiteral("mcp.paste.skipped"), {names.join(QStringLiteral(", "))});
}

void MCPView::toggleAddForm()
{
    if (!m_state)
        return;
    m_state->setMcpAddOpen(!m_state->mcpAddOpen());
    m_state->setMcpConfigDraft(QString());
    setImportError({});
}

void MCPView::refreshAll()
{
    if (!m_registry)
        return;
    jobStarted();
    Job::start([view = QPointer<MCPView>(this), registry = m_registry, servers = m_registry->servers()](CancelToken) {
        return MCPViewJobs::refresh(view, registry, servers);
    });
}

void MCPView::connectCatalogEntry(const QString& name)
{
    if (!m_registry || !m_connecting.isEmpty())
        return;
    const QList<MCPCatalogEntry> entries = MCPCatalogEntry::catalog();
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const MCPCatalogEntry& e) { return e.name == name; });
    if (entry == entries.end() || server(name))
        return;
    MCPServerConfig config;
    config.name = entry->name;
    config.url = entry->url;
    setConnecting(name);
    Job::start([view = QPointer<MCPView>(this), registry = m_registry, config](CancelToken) {
        return MCPViewJobs::addCatalogEntry(view, registry, config);
    });
}

void MCPView::importPasted()
{
    if (!m_registry || !m_state || importDisabled())
        return;
    QStringList skipped;
    const MCPViewJobs::Imports imports = MCPRegistry::parseImport(draft(), &skipped);
    if (imports.isEmpty()) {
        setImportError(Localization::shared().string(QStringLiteral("mcp.paste.error")));
        return;
    }
    setImportError(skipped.isEmpty() ? QString() : skippedText(skipped));
    jobStarted();
    Job::start([view = QPointer<MCPView>(this), state = m_state, registry = m_registry, imports, skipped](CancelToken) {
        return MCPViewJobs::import(view, state, registry, imports, skipped);
    });
}

void MCPView::pasteFromClipboard() { setDraft(Clipboard::shared().text()); }

void MCPView::setServerEnabled(const QString& name, bool enabled)
{
    if (!m_registry)
        return;
    Job::start([registry = m_registry, name, enabled](CancelToken) { return MCPViewJobs::setEnabled(registry, name, enabled); });
}

void MCPView::reconnect(const QString& name)
{
    const std::optional<MCPServerConfig> config = server(name);
    if (!config)
        return;
    jobStarted();
    Job::start([view = QPointer<MCPView>(this), registry = m_registry, config = *config](CancelToken) {
        return MCPViewJobs::connectOne(view, registry, config);
    });
}

void MCPView::signOut(const QString& name)
{
    if (!m_registry)
        return;
    m_registry->signOut(name);
    m_cards.reread(name);
}

void MCPView::remove(const QString& name)
{
    if (m_registry)
        m_registry->remove(name);
}

void MCPView::copyRedirectAddress()
{
    Clipboard& clipboard = Clipboard::shared();
    clipboard.clear();
    clipboard.setText(MCPLook::redirectAddress());
}

void MCPView::setClientIDDraft(const QString& name, const QString& text)
{
    if (m_state)
        m_state->setMcpClientIDDraft(name, text);
}

void MCPView::saveClientID(const QString& name)
{
    if (!m_registry || !m_state || busy())
        return;
    const QString clientID = m_state->mcpClientIDDrafts().value(name).trimmed();
    if (clientID.isEmpty())
        return;
    jobStarted();
    Job::start([view = QPointer<MCPView>(this), state = m_state, registry = m_registry, clientID, name](CancelToken) {
        return MCPViewJobs::saveClientID(view, state, registry, clientID, name);
    });
}

void MCPView::toggleToolsExpanded(const QString& name)
{
    if (!m_expanded.remove(name))
        m_expanded.insert(name);
    m_cards.setExpanded(m_expanded);
}

void MCPView::setTool(const QString& server, const QString& tool, bool enabled)
{
    if (m_registry)
        m_registry->setTool(tool, server, enabled);
}

void MCPView::allowTools(const QString& server, bool all)
{
    if (m_registry)
        m_registry->allowTools(server, all);
}

void MCPView::jobStarted()
{
    if (m_running++ == 0) {
        m_cards.setBusy(true);
        Q_EMIT changed();
    }
}

void MCPView::jobEnded()
{
    if (--m_running == 0) {
        m_cards.setBusy(false);
        Q_EMIT changed();
    }
}

void MCPView::setConnecting(const QString& name)
{
    m_connecting = name;
    Q_EMIT changed();
    Q_EMIT catalogChanged();
}

void MCPView::setImportError(const QString& text)
{
    if (m_importError == text)
        return;
    m_importError = text;
    Q_EMIT changed();
}

std::optional<MCPServerConfig> MCPView::server(const QString& name) const
{
    if (!m_registry)
        return std::nullopt;
    for (const MCPServerConfig& config : m_registry->servers())
        if (config.name == name)
            return config;
    return std::nullopt;
}

} // namespace vorlex
