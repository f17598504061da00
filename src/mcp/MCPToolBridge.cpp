// The agent's side of the registry: tool definitions, routed calls, argument cleaning, the
// allow-list and the connect prompt.
#include "foundation/AppError.h"
#include "foundation/Graphemes.h"
#include "foundation/Log.h"
#include "mcp/MCPCatalogEntry.h"
#include "mcp/MCPConnection.h"
#include "mcp/MCPRegistry.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>

#include <algorithm>

namespace vorlex {
namespace {

// Lower case and letters only, because isPlaceholderValue() strips everything else before it looks
// here: "N/A" arrives as "na" and "Do not use" as "donotuse". An entry with a blank or a hyphen
// would never match.
const QSet<QString>& placeholderWords()
{
    static const QSet<QString> words = {
        QStringLiteral("none"),    QStringLiteral("null"),      QStringLiteral("nil"),      QStringLiteral("na"),
        QStringLiteral("notapplicable"), QStringLiteral("default"), QStringLiteral("undefined"), QStringLiteral("unknown"),
        QStringLiteral("empty"),   QStringLiteral("donotuse"),  QStringLiteral("dontuse"),  QStringLiteral("nobrandkit"),
        QStringLiteral("nokit"),   QStringLiteral("no"),
    };
    return words;
}

// Keeps a log entry on one line, with a visible mark where a line feed was.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\n'), QStringLiteral(" \u23CE ")).replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

QString cutTo(const QString& text, qsizetype limit)
{
    // A text never has more user-perceived characters than code units, so a short one passes
    // without the costlier count.
    if (text.size() <= limit || Graphemes::count(text) <= limit)
        return text;
    return Graphemes::prefix(text, limit) + QStringLiteral("\u2026");
}

QString compact(const JSONValue& value) { return QString::fromStdString(value.jsonString()); }

// How many tools of the running servers bear each qualified name: one held by two is
// offered for neither, so no call goes to a tool it was not meant for.
QHash<QString, int> nameCounts(const QMap<QString, QList<MCPTool>>& discovered)
{
    QHash<QString, int> counts;
    for (const QList<MCPTool>& tools : discovered)
        for (const MCPTool& tool : tools)
            ++counts[tool.qualifiedName];
    return counts;
}

} // namespace

bool MCPRegistry::isUsableServerName(const QString& name)
{
    // With no "__" inside and no "_" at the end, no prefix and "__" can run into another's.
    const QString prefix = MCPTool::sanitizeNamePart(name.toLower());
    // Without these rules "a_" with tool "b" and "a" with tool "_b" would both give "a___b".
    return !prefix.isEmpty() && !prefix.contains(QStringLiteral("__")) && !prefix.endsWith(QLatin1Char('_'));
}

// The order of m_servers decides: the first server with a prefix keeps it, a later one gets the
// hash of its full name added. "Git Hub" and "git.hub" both sanitize to "git_hub", so the second
// becomes "git_hub_" and six digits. Reordering or removing servers can therefore change a prefix,
// and with it the qualified names.
QString MCPRegistry::toolPrefix(const QString& server) const
{
    QSet<QString> taken;
    for (const MCPServerConfig& config : m_servers) {
        QString prefix = MCPTool::sanitizeNamePart(config.name.toLower());
        if (taken.contains(prefix))
            prefix += QLatin1Char('_') + MCPTool::shortHash(config.name);
        if (config.name == server)
            return prefix;
        taken.insert(prefix);
    }
    // A server that is not in the list gets its plain prefix, without a check against the others.
    return MCPTool::sanitizeNamePart(server.toLower());
}

QList<MCPTool> MCPRegistry::qualified(const QString& server, QList<MCPTool> tools) const
{
    const QString prefix = toolPrefix(server);
    if (prefix != MCPTool::sanitizeNamePart(server.toLower()))
        logInfo(QStringLiteral("MCP sunucusunun adı başka bir sunucununkiyle aynı öneki veriyor (") + server
                + QStringLiteral(") — araçları ") + prefix + QStringLiteral("__ önekiyle sunuluyor."));
    // Only the qualified name is set; name stays as the server gave it, since calls and the
    // allow-list use it.
    for (MCPTool& tool : tools)
        tool.qualifiedName = MCPTool::qualifiedNameFor(prefix, tool.name);
    return tools;
}

std::vector<ToolDefinition> MCPRegistry::agentToolDefinitions() const
{
    std::vector<ToolDefinition> definitions;
    // Counted over all discovered tools, allowed or not, so turning off one of two tools with the
    // same name does not free that name for the other.
    const QHash<QString, int> counts = nameCounts(m_discoveredTools);
    for (const MCPServerConfig& config : m_servers) {
        const auto status = m_statuses.constFind(config.name);
        // A server without a recorded status is treated as not running.
        if (!config.enabled || status == m_statuses.constEnd() || status->kind != MCPServerStatus::Case::running)
            continue;
        for (const MCPTool& tool : m_discoveredTools.value(config.name)) {
            if (!config.allowedTools.contains(tool.name) || counts.value(tool.qualifiedName) > 1)
                continue;
            ToolDefinition definition;
            definition.name = tool.qualifiedName;
            definition.isServerTool = false;
            definition.payload.insert_or_assign("name", JSONValue(tool.qualifiedName));
            // The description opens with the server's name in brackets, which tells similar tools
            // of different servers apart; a tool without a description shows its own name instead.
            definition.payload.insert_or_assign(
                "description", JSONValue(QLatin1Char('[') + config.name + QStringLiteral("] ")
                                         + (tool.description.isEmpty() ? tool.name : tool.description)));
            definition.payload.insert_or_assign("input_schema", tool.inputSchema);
            definitions.push_back(std::move(definition));
        }
    }
    // Sorted by name, so the list does not depend on the order in which a server reports its
    // tools.
    std::sort(definitions.begin(), definitions.end(),
              [](const ToolDefinition& a, const ToolDefinition& b) { return a.name < b.name; });
    return definitions;
}

// Finds a tool whether or not it is allowed or its server is running; callTool() tests both. The
// pair holds copies, which stay valid when the registry changes during a call.
std::optional<std::pair<MCPServerConfig, MCPTool>> MCPRegistry::toolNamed(const QString& qualifiedName) const
{
    if (nameCounts(m_discoveredTools).value(qualifiedName) > 1)
        return std::nullopt;
    for (const MCPServerConfig& config : m_servers)
        for (const MCPTool& tool : m_discoveredTools.value(config.name))
            if (tool.qualifiedName == qualifiedName)
                return std::make_pair(config, tool);
    return std::nullopt;
}

// Problems come back as a failed outcome with a text, not as an exception. qualifiedName is a
// reference read again after the wait, so the caller must keep the string until the task ends.
QCoro::Task<ToolOutcome> MCPRegistry::callTool(const QString& qualifiedName, JSONValue arguments)
{
    const std::optional<std::pair<MCPServerConfig, MCPTool>> found = toolNamed(qualifiedName);
    if (!found)
        co_return ToolOutcome::failure(QStringLiteral("There is no tool called ") + qualifiedName + QLatin1Char('.'));
    const auto& [config, tool] = *found;
    // Tested again here, although agentToolDefinitions() leaves such tools out: the list may have
    // changed since the definitions were handed over.
    if (!config.allowedTools.contains(tool.name))
        co_return ToolOutcome::failure(
            QStringLiteral("This tool is turned off. If the user wants it, they can enable it under Settings > Connections."));
    // Held for the call: the registry may replace or drop it meanwhile.
    const std::shared_ptr<MCPConnection> connection = m_connections.value(config.name);
    if (!connection || !connection->transport().isOpen())
        co_return ToolOutcome::failure(QStringLiteral("The ") + config.name + QStringLiteral(" server is not running right now."));
    // The schema is logged on the first call of each name only, as it can be long.
    if (!m_schemaLogged.contains(qualifiedName)) {
        m_schemaLogged.insert(qualifiedName);
        logInfo(QStringLiteral("MCP araç şeması (") + qualifiedName + QStringLiteral("): ")
                + cutTo(oneLine(compact(tool.inputSchema)), 1500));
    }
    // The cleaned arguments are what is both logged and sent; the notes say what was left out.
    auto [cleaned, notes] = pruneArguments(arguments, tool.inputSchema);
    if (!notes.isEmpty())
        logInfo(QStringLiteral("MCP argümanları budandı (") + qualifiedName + QStringLiteral("): ") + notes.join(QStringLiteral(", ")));
    logInfo(QStringLiteral("MCP aracı çağrılıyor: ") + qualifiedName + QLatin1Char(' ') + cutTo(oneLine(compact(cleaned)), 1000));
    std::exception_ptr failure;
    try {
        // The server knows the tool by its own name, not by the qualified one.
        const ToolOutcome outcome = co_await connection->callTool(tool.name, cleaned);
        logInfo(QStringLiteral("MCP aracı döndü (") + qualifiedName + QStringLiteral("): ") + outcomeSummary(outcome));
        co_return outcome;
    } catch (...) {
        failure = std::current_exception();
    }
    const QString text = errorDescription(failure);
    logError(QStringLiteral("MCP aracı hata verdi (") + qualifiedName + QStringLiteral("): ") + text);
    co_return ToolOutcome::failure(text);
}

// Takes out optional arguments that were filled in without meaning. With "id" required and
// "format" limited to "png" and "jpg", the arguments id="none", format="gif", kit="N/A" and an
// unlisted x=1 leave only id, and the notes name the other three.
std::pair<JSONValue, QStringList> MCPRegistry::pruneArguments(const JSONValue& arguments, const JSONValue& schema)
{
    // Anything but an object has no keys to judge and is passed on as it is.
    if (!arguments.isObject())
        return {arguments, {}};
    QSet<QString> required;
    if (const JSONValue* list = schema.member("required"); list && list->isArray())
        for (const JSONValue& item : *list->arrayValue())
            if (item.isString())
                required.insert(item.toQString());
    const JSONValue* properties = schema.member("properties");
    JSONValue::Object kept;
    QStringList notes;
    for (const auto& [key, value] : *arguments.objectValue()) {
        const QString name = QString::fromStdString(key);
        // A required argument is kept whatever its value, even a placeholder, because leaving it
        // out would break the schema for certain.
        if (required.contains(name)) {
            kept.insert_or_assign(key, value);
            continue;
        }
        // A schema without a properties object lists no argument, so everything that is not
        // required is dropped.
        const JSONValue* property = properties && properties->isObject() ? properties->member(key) : nullptr;
        if (!property) {
            notes.append(name + QStringLiteral(" (şemada yok)"));
            continue;
        }
        // Comes before the placeholder test and ends the matter: "none" is kept when it is one of
        // the choices. An empty choice list is ignored and the value goes on to the next test.
        if (const JSONValue* choices = property->member("enum"); choices && choices->isArray() && !choices->arrayValue()->empty()) {
            const JSONValue::Array& options = *choices->arrayValue();
            if (std::find(options.begin(), options.end(), value) != options.end())
                kept.insert_or_assign(key, value);
            else
                notes.append(name + QLatin1Char('=') + compact(value) + QStringLiteral(" (enum dışı)"));
            continue;
        }
        if (value.isString() && isPlaceholderValue(value.toQString())) {
            notes.append(name + QStringLiteral("=\"") + value.toQString() + QStringLiteral("\" (yer tutucu)"));
            continue;
        }
        kept.insert_or_assign(key, value);
    }
    return {JSONValue(std::move(kept)), notes};
}

// Judges by letters first: "N/A" gives "na" and is a placeholder, "none 2" still gives "none" and
// is one too. Without letters a digit decides: "42" is a value, while an empty text or "--" is a
// placeholder.
bool MCPRegistry::isPlaceholderValue(const QString& text)
{
    QString letters;
    bool numeric = false;
    for (const QChar c : text.toLower()) {
        if (c.isLetter())
            letters.append(c);
        else if (c.isNumber())
            numeric = true;
    }
    if (!letters.isEmpty())
        return placeholderWords().contains(letters);
    return !numeric;
}

QString MCPRegistry::outcomeSummary(const ToolOutcome& outcome)
{
    if (const auto* text = std::get_if<ToolOutcome::Text>(&outcome.value()))
        return cutTo(oneLine(text->text), 400);
    if (const auto* image = std::get_if<ToolOutcome::Image>(&outcome.value()))
        return image->mediaType + QStringLiteral(" — ") + cutTo(oneLine(image->note), 200);
    return QStringLiteral("HATA: ") + cutTo(oneLine(std::get<ToolOutcome::Failure>(outcome.value()).text), 400);
}

// Runs once per server: only the read-only tools are allowed, and true is returned when the list
// was set. An unknown server or one already seeded is left alone.
bool MCPRegistry::seedAllowList(const QString& server, const QList<MCPTool>& tools)
{
    MCPServerConfig* config = find(server);
    if (!config || config->didSeedTools)
        return false;
    config->allowedTools.clear();
    for (const MCPTool& tool : tools)
        if (!tool.isMutating)
            config->allowedTools.insert(tool.name);
    // Set even when no tool qualified, so a later connect does not overwrite what the user has
    // chosen since.
    config->didSeedTools = true;
    Q_EMIT serversChanged();
    save();
    return true;
}

void MCPRegistry::setTool(const QString& tool, const QString& server, bool allowed)
{
    MCPServerConfig* config = find(server);
    if (!config)
        return;
    // The name is not compared with the discovered tools. Allowing a tool twice changes nothing in
    // the set, but still signals and saves.
    if (allowed)
        config->allowedTools.insert(tool);
    else
        config->allowedTools.remove(tool);
    Q_EMIT serversChanged();
    save();
}

void MCPRegistry::allowTools(const QString& server, bool all)
{
    MCPServerConfig* config = find(server);
    // Without discovered tools there is nothing to rebuild the list from, and clearing it would
    // lose the present choice.
    if (!config || !m_discoveredTools.contains(server))
        return;
    // Rebuilt from scratch, so names the server no longer offers disappear from the list too.
    config->allowedTools.clear();
    for (const MCPTool& tool : m_discoveredTools.value(server))
        if (all || !tool.isMutating)
            config->allowedTools.insert(tool.name);
    Q_EMIT serversChanged();
    save();
}

void MCPRegistry::offerPrompt(const QString& server, const QList<MCPTool>& tools)
{
    const MCPServerConfig* config = find(server);
    if (!config)
        return;
    QStringList closed;
    for (const MCPTool& tool : tools)
        if (!config->allowedTools.contains(tool.name))
            closed.append(tool.name);
    // No prompt when every tool is already allowed, which includes a server without tools, or when
    // no handler is set.
    if (closed.isEmpty() || !onConnected)
        return;
    // The server's own name stands in when the catalog has no entry for it.
    QString displayName = server;
    for (const MCPCatalogEntry& entry : MCPCatalogEntry::catalog())
        if (entry.name == server) {
            displayName = entry.displayName;
            break;
        }
    // Of 5 tools with 2 closed, the prompt carries 5 in all, 3 open and the names of the 2.
    onConnected(MCPConnectionPrompt{server, displayName, tools.size(), tools.size() - closed.size(), closed});
}

} // namespace vorlex
