/*
 * Presents the connection prompt held in AppState as texts for a card and passes the user's answer
 * on. The card keeps no copy of the prompt: each getter reads the state anew, and a changed prompt
 * or language makes the bindings ask again. An answer goes out through the actions, and
 * applyAnswer is the separate step that writes it to the registry.
 */
#include "mcp/views/MCPConnectedCard.h"

#include "foundation/Localization.h"
#include "mcp/MCPConnectionPrompt.h"
#include "mcp/MCPRegistry.h"
#include "mcp/views/MCPLook.h"
#include "state/AppState.h"

namespace vorlex {

MCPConnectedCard::MCPConnectedCard(AppState& state, NotchActions actions, QObject* parent)
    : QObject(parent), m_state(state), m_actions(std::move(actions))
{
    connect(&state, &AppState::mcpPromptChanged, this, &MCPConnectedCard::changed);
    connect(&Localization::shared(), &Localization::languageChanged, this, &MCPConnectedCard::changed);
}

// The other members check this before they dereference the optional prompt, which would be
// undefined behaviour while it is empty.
bool MCPConnectedCard::present() const { return m_state.mcpPrompt().has_value(); }

QString MCPConnectedCard::title() const
{
    if (!present())
        return {};
    return Localization::shared().format(QStringLiteral("mcp.prompt.title"), {m_state.mcpPrompt()->displayName});
}

QString MCPConnectedCard::body() const
{
    if (!present())
        return {};
    const MCPConnectionPrompt& prompt = *m_state.mcpPrompt();
    return Localization::shared().format(QStringLiteral("mcp.prompt.body"),
                                         {qlonglong(prompt.toolCount), qlonglong(prompt.openCount), int(prompt.closedTools.size())});
}

QString MCPConnectedCard::closedList() const { return present() ? MCPLook::closedList(m_state.mcpPrompt()->closedTools) : QString(); }

void MCPConnectedCard::reportContentHeight(qreal height)
{
    if (present())
        m_state.setMcpPromptContentHeight(height);
}

void MCPConnectedCard::answer(bool accepted)
{
    // A click that arrives after the prompt has gone is dropped, so no answer is sent without a
    // question.
    if (present())
        NotchActions::call(m_actions.resolveMCPPrompt, accepted);
}

void MCPConnectedCard::applyAnswer(MCPRegistry& registry, const MCPConnectionPrompt& prompt, bool accepted)
{
    if (!accepted)
        return;
    if (registry.discoveredTools().contains(prompt.server)) {
        registry.allowTools(prompt.server, true);
        return;
    }
    for (const QString& tool : prompt.closedTools)
        registry.setTool(tool, prompt.server, true);
}

} // namespace vorlex
