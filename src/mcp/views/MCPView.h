#pragma once

#include "foundation/Job.h"
#include "mcp/MCPServerConfig.h"
#include "mcp/views/MCPServerCards.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <utility>

namespace vorlex {

class AppState;
class MCPRegistry;

// The connections screen, made anew each time the island shows its connections page: the
// header, the catalogue of ready-made servers not yet configured, the paste form and one card
// a configured server. The screen's own state (the import's error, the open tool lists, busy,
// the catalogue entry being connected) lives and dies with it; its jobs run to their end on
// the registry and touch that state only while the screen is still there. `busy` counts the
// running jobs, so the first of two to end does not enable what the other still runs. Every
// outcome of a connection shows only as the server's status on its card.
class MCPView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the island for its connections page.")
    Q_PROPERTY(vorlex::MCPServerCards* cards READ cards CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString connecting READ connecting NOTIFY changed)
    Q_PROPERTY(QString importError READ importError NOTIFY changed)
    Q_PROPERTY(bool addOpen READ addOpen NOTIFY changed)
    Q_PROPERTY(QString addTitle READ addTitle NOTIFY changed)
    Q_PROPERTY(QString addSymbol READ addSymbol NOTIFY changed)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY changed)
    Q_PROPERTY(bool showsSample READ showsSample NOTIFY changed)
    Q_PROPERTY(bool importDisabled READ importDisabled NOTIFY changed)
    Q_PROPERTY(bool serversEmpty READ serversEmpty NOTIFY changed)
    Q_PROPERTY(bool showsEmptyBanner READ showsEmptyBanner NOTIFY changed)
    Q_PROPERTY(bool saveRefused READ saveRefused NOTIFY changed)
    Q_PROPERTY(QVariantList catalog READ catalog NOTIFY catalogChanged)

public:
    MCPView(AppState& state, MCPRegistry& registry, QObject* parent = nullptr);
    ~MCPView() override;

    MCPServerCards* cards() { return &m_cards; }
    bool busy() const { return m_running > 0; }
    QString connecting() const { return m_connecting; }
    QString importError() const { return m_importError; }
    bool addOpen() const;
    QString addTitle() const;
    QString addSymbol() const;
    QString draft() const;
    void setDraft(const QString& draft);
    bool showsSample() const { return draft().isEmpty(); }
    bool importDisabled() const { return draft().trimmed().isEmpty() || busy(); }
    bool serversEmpty() const;
    bool showsEmptyBanner() const { return serversEmpty() && !addOpen(); }
    bool saveRefused() const;
    const QSet<QString>& expanded() const { return m_expanded; }
    // The catalogue entries without a configured server of the same name (exactly), each a
    // map of name, displayName, detail, symbol, and the connect pill's title and state.
    QVariantList catalog() const;
    // The start-up job has not ended yet.
    bool startingUp() const { return m_startup.isValid() && !m_startup.isFinished(); }

    Q_INVOKABLE void toggleAddForm();
    Q_INVOKABLE void refreshAll();
    Q_INVOKABLE void connectCatalogEntry(const QString& name);
    Q_INVOKABLE void importPasted();
    Q_INVOKABLE void pasteFromClipboard();
    Q_INVOKABLE void setServerEnabled(const QString& name, bool enabled);
    Q_INVOKABLE void reconnect(const QString& name);
    Q_INVOKABLE void signOut(const QString& name);
    Q_INVOKABLE void remove(const QString& name);
    Q_INVOKABLE void copyRedirectAddress();
    Q_INVOKABLE void setClientIDDraft(const QString& name, const QString& text);
    Q_INVOKABLE void saveClientID(const QString& name);
    Q_INVOKABLE void toggleToolsExpanded(const QString& name);
    Q_INVOKABLE void setTool(const QString& server, const QString& tool, bool enabled);
    // Enable all (all) or keep the read-only tools.
    Q_INVOKABLE void allowTools(const QString& server, bool all);

    // The banner's text for pasted members that gave no server.
    static QString skippedText(const QStringList& names);

Q_SIGNALS:
    void changed();
    void catalogChanged();

private:
    friend struct MCPViewJobs;
    void jobStarted();
    void jobEnded();
    void setConnecting(const QString& name);
    void setImportError(const QString& text);
    std::optional<MCPServerConfig> server(const QString& name) const;

    QPointer<AppState> m_state;
    QPointer<MCPRegistry> m_registry;
    MCPServerCards m_cards;
    QString m_importError;
    QSet<QString> m_expanded;
    int m_running = 0;
    QString m_connecting;
    Job m_startup;
};

} // namespace vorlex
