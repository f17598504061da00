/*
 * Drives one MCP session over a transport chosen from the configuration. start() opens the
 * transport, runs initialize() and then listTools(), and publishes the tools only when all three
 * succeed; after that callTool() sends calls and flattenToolResult() turns their results into
 * outcomes. The coroutines behind start() can outlive the connection, so after each wait that
 * precedes a use of members they check a QPointer and throw notRunning if the object is gone.
 * Whatever the server sends is checked for its kind before use, and the size of its listing is
 * capped.
 */
#include "mcp/MCPConnection.h"

#include "foundation/Graphemes.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "mcp/MCPError.h"
#include "mcp/MCPHTTPTransport.h"
#include "mcp/MCPStdioTransport.h"
#include "mcp/ToolClassification.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>

namespace vorlex {
namespace {

using namespace std::chrono_literals;

constexpr Clock::Duration kHandshakeLimit = 25s;
// Applies to each page, not to the listing: 50 pages of up to 25 s each may add up to 1250 s.
constexpr Clock::Duration kPageLimit = 25s;
constexpr Clock::Duration kCallLimit = 120s;

// A missing member and one that is not a string both come back as an empty string.
QString stringMember(const JSONValue& value, std::string_view key)
{
    const JSONValue* member = value.member(key);
    return member && member->isString() ? member->toQString() : QString();
}

// The first descriptionLimit bytes of UTF-8, ended at a user-perceived character.
QString cappedDescription(const QString& text)
{
    if (text.toUtf8().size() <= MCPConnection::descriptionLimit)
        return text;
    // No more characters than bytes fit; the last one may be cut by the window.
    QStringList characters = Graphemes::split(text.left(MCPConnection::descriptionLimit + 1));
    // The text exceeds 8192 bytes and a UTF-16 unit takes at most 3, so there are at least 2731
    // units and the list is not empty. Each unit also takes at least one byte, so the whole window
    // is over the limit and the character dropped here could not have fitted anyway.
    characters.removeLast();
    QString kept;
    qsizetype bytes = 0;
    for (const QString& character : std::as_const(characters)) {
        // With 8190 bytes kept, a four-byte emoji would make 8194, so the text ends at 8190;
        // shorter characters after it are not tried.
        bytes += character.toUtf8().size();
        if (bytes > MCPConnection::descriptionLimit)
            break;
        kept += character;
    }
    return kept;
}

std::unique_ptr<MCPTransport> transportFor(const MCPServerConfig& config, bool interactive,
                                           std::shared_ptr<MCPTokenSource> tokens)
{
    // interactive and tokens matter only for a remote endpoint; a local process is built from the
    // configuration alone.
    if (const std::optional<QUrl> endpoint = remoteEndpoint(config)) {
        auto transport = std::make_unique<MCPHTTPTransport>(*endpoint, config.name, interactive, std::move(tokens));
        transport->setConfiguredHeaders(config.headerKeys, config.plainHeaders);
        return transport;
    }
    return std::make_unique<MCPStdioTransport>(config);
}

// A tool that runs only as a task: this client calls tools directly, so no call could work.
bool needsTask(const JSONValue& item)
{
    const JSONValue* execution = item.member("execution");
    const JSONValue* support = execution ? execution->member("taskSupport") : nullptr;
    return support && *support == JSONValue("required");
}

} // namespace

// The transport is made from m_config, not from the moved-from parameter, so m_config must stay
// declared before m_transport.
MCPConnection::MCPConnection(MCPServerConfig config, bool interactive, std::shared_ptr<MCPTokenSource> tokens)
    : m_config(std::move(config)), m_transport(transportFor(m_config, interactive, std::move(tokens)))
{
}

MCPConnection::~MCPConnection() = default;

QCoro::Task<void> MCPConnection::start()
{
    // The object may be destroyed while a step is awaited. The local QPointer then turns null, and
    // each step tests it before touching a member.
    QPointer<MCPConnection> self(this);
    try {
        co_await m_transport->start();
        if (!self)
            throw MCPError(MCPError::Case::notRunning);
        co_await initialize();
        if (!self)
            throw MCPError(MCPError::Case::notRunning);
        QList<MCPTool> tools = co_await listTools();
        if (!self)
            throw MCPError(MCPError::Case::notRunning);
        // Assigned only once the listing is complete, so an error on a later page publishes no
        // partial list. m_serverInfo is already set by then.
        m_tools = std::move(tools);
    } catch (...) {
        // Without this test a connection destroyed during the wait would have its transport
        // accessed after it was freed.
        if (self)
            m_transport->close();
        throw;
    }
}

QCoro::Task<void> MCPConnection::initialize()
{
    QPointer<MCPConnection> self(this);
    const JSONValue params = JSONValue::object({
        {"protocolVersion", JSONValue(protocolVersion)},
        {"capabilities", JSONValue::object({{"tools", JSONValue(JSONValue::Object())}})},
        {"clientInfo", JSONValue::object({{"name", JSONValue("Vorlex")}, {"version", JSONValue("1.0")}})},
    });
    const JSONValue result = co_await m_transport->request(QStringLiteral("initialize"), params, kHandshakeLimit);
    if (!self)
        throw MCPError(MCPError::Case::notRunning);
    const JSONValue* info = result.member("serverInfo");
    const JSONValue* name = info ? info->member("name") : nullptr;
    const JSONValue* version = info ? info->member("version") : nullptr;
    // A server named "Files" with version "2.1" gives "Files 2.1"; without a name the configured
    // one takes its place, and the version is still added.
    QString serverInfo = name && name->isString() ? name->toQString() : m_config.name;
    if (version && version->isString())
        serverInfo += QLatin1Char(' ') + version->toQString();
    m_serverInfo = serverInfo;
    // The server's choice is taken as it stands, even if it differs from protocolVersion, and is
    // set before the notification below, the first message after the handshake reply.
    if (const JSONValue* chosen = result.member("protocolVersion"); chosen && chosen->isString())
        m_transport->setProtocolVersion(chosen->toQString());
    const JSONValue* capabilities = result.member("capabilities");
    // Presence is enough: an empty "tools" object counts as support. Without it the handshake
    // stops here and the server is not told that it is initialized.
    if (!capabilities || !capabilities->member("tools"))
        throw MCPError(MCPError::Case::protocolError, Localization::shared().string(QStringLiteral("mcp.error.noTools")));
    co_await m_transport->notify(QStringLiteral("notifications/initialized"), JSONValue(JSONValue::Object()));
}

QCoro::Task<QList<MCPTool>> MCPConnection::listTools()
{
    QPointer<MCPConnection> self(this);
    QList<MCPTool> tools;
    QSet<QString> seenCursors;
    int page = 1;
    // The first page is asked for without a cursor; later rounds replace params with the cursor
    // alone.
    JSONValue params{JSONValue::Object()};
    for (;;) {
        const JSONValue result = co_await m_transport->request(QStringLiteral("tools/list"), params, kPageLimit);
        if (!self)
            throw MCPError(MCPError::Case::notRunning);
        // A result that is no object ends the listing without an error and keeps the tools
        // gathered so far.
        if (!result.isObject())
            co_return tools;
        // A page without a tools array adds nothing, but its cursor is still followed.
        if (const JSONValue::Array* items = result.member("tools") ? result.member("tools")->arrayValue() : nullptr) {
            for (const JSONValue& item : *items) {
                const JSONValue* name = item.member("name");
                // Skipped items do not count towards the limits. toolFrom() relies on this check
                // of the name.
                if (!name || !name->isString() || name->toQString().isEmpty() || needsTask(item))
                    continue;
                // Tested before appending, so exactly 1000 usable tools pass without a log line
                // and the 1001st ends the listing.
                if (tools.size() == serverToolLimit) {
                    logInfo(QStringLiteral("MCP sunucusu ") + QString::number(serverToolLimit)
                            + QStringLiteral("'den fazla araç sundu (") + m_config.name + QStringLiteral(") — ilk ")
                            + QString::number(serverToolLimit) + QStringLiteral(" araç alındı."));
                    co_return tools;
                }
                tools.append(toolFrom(item));
            }
        }
        const JSONValue* next = result.member("nextCursor");
        if (!next || !next->isString())
            co_return tools;
        // toolLimit is tested only between pages: a first page of 700 tools is kept whole, but no
        // second one is requested. page starts at 1, so at most 50 requests are sent.
        if (tools.size() >= toolLimit || page == pageLimit)
            co_return tools;
        const QString cursor = next->toQString();
        // Stops a server that leads in circles well before the page limit: with the cursors A, B,
        // A the listing ends after three pages.
        if (seenCursors.contains(cursor)) {
            logError(QStringLiteral("MCP sunucusu aynı sayfalama imlecini tekrarladı (") + m_config.name
                     + QStringLiteral(") — liste kesildi."));
            co_return tools;
        }
        seenCursors.insert(cursor);
        ++page;
        params = JSONValue::object({{"cursor", JSONValue(cursor)}});
    }
}

MCPTool MCPConnection::toolFrom(const JSONValue& item) const
{
    MCPTool tool;
    // Dereferenced without a test because listTools() passes only items whose name is a non-empty
    // string.
    tool.name = item.member("name")->toQString();
    tool.description = cappedDescription(stringMember(item, "description"));
    tool.qualifiedName = MCPTool::qualifiedNameFor(m_config.name, tool.name);
    if (const JSONValue* title = item.member("title"); title && title->isString())
        tool.title = title->toQString();
    const JSONValue* schema = item.member("inputSchema");
    // A tool without a schema gets one for an object with no properties; a schema that is present
    // is passed on unchanged.
    tool.inputSchema = schema ? *schema
                              : JSONValue::object({{"type", JSONValue("object")}, {"properties", JSONValue(JSONValue::Object())}});
    // Comes after the name and the capped description are set, since the classification takes both
    // along with the raw item.
    tool.isMutating = toolIsMutating(item, tool.name, tool.description);
    return tool;
}

QCoro::Task<ToolOutcome> MCPConnection::callTool(const QString& name, const JSONValue& arguments)
{
    if (!m_transport->isOpen())
        throw MCPError(MCPError::Case::notRunning);
    const JSONValue params = JSONValue::object({{"name", JSONValue(name)}, {"arguments", arguments}});
    // No QPointer is needed here: after the wait only the static flattenToolResult() runs, which
    // uses no member.
    const JSONValue result = co_await m_transport->request(QStringLiteral("tools/call"), params, kCallLimit);
    co_return flattenToolResult(result);
}

ToolOutcome MCPConnection::flattenToolResult(const JSONValue& result)
{
    const JSONValue* content = result.member("content");
    const JSONValue* isErrorValue = result.member("isError");
    // A missing flag, or one that is not a boolean, counts as success.
    const bool isError = isErrorValue && isErrorValue->boolValue().value_or(false);
    QStringList parts;
    std::optional<std::pair<QString, QString>> image;
    if (const JSONValue::Array* items = content ? content->arrayValue() : nullptr) {
        for (const JSONValue& item : *items) {
            const JSONValue* type = item.member("type");
            if (!type || !type->isString())
                continue;
            const std::string& kind = *type->stringValue();
            // Kinds not named in this chain are skipped, so a result made only of them ends as the
            // empty-response text.
            if (kind == "text") {
                if (const JSONValue* text = item.member("text"); text && text->isString())
                    parts.append(text->toQString());
            } else if (kind == "image") {
                const JSONValue* data = item.member("data");
                const JSONValue* mimeType = item.member("mimeType");
                // An image lacking its data or type is passed over, and a later complete one can
                // still be taken.
                if (!image && data && data->isString() && mimeType && mimeType->isString())
                    image.emplace(data->toQString(), mimeType->toQString());
            } else if (kind == "resource") {
                const JSONValue* resource = item.member("resource");
                if (!resource || !resource->isObject())
                    continue;
                // Text wins over the address; a resource without text is represented by its uri,
                // and one with neither adds nothing.
                if (const JSONValue* text = resource->member("text"); text && text->isString())
                    parts.append(text->toQString());
                else if (const JSONValue* uri = resource->member("uri"); uri && uri->isString())
                    parts.append(QStringLiteral("[resource: ") + uri->toQString() + QLatin1Char(']'));
            } else if (kind == "resource_link") {
                // A link names its resource where an embedded one carries it.
                if (const JSONValue* uri = item.member("uri"); uri && uri->isString())
                    parts.append(QStringLiteral("[resource: ") + uri->toQString() + QLatin1Char(']'));
            }
        }
    }
    // After trimming, parts of white space alone count as empty and give way to the fixed
    // sentences below.
    const QString joined = parts.join(QLatin1Char('\n')).trimmed();
    // The error flag is tested first, so a failed call loses any image it carried; text beside an
    // image in a successful call becomes its caption.
    if (isError)
        return ToolOutcome::failure(joined.isEmpty() ? QStringLiteral("The tool returned an error.") : joined);
    if (image)
        return ToolOutcome::image(image->first, image->second,
                                  joined.isEmpty() ? QStringLiteral("The tool returned an image:") : joined);
    return ToolOutcome::text(joined.isEmpty() ? QStringLiteral("(The tool returned an empty response.)") : joined);
}

} // namespace vorlex
