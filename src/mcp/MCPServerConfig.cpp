/*
 * Converts a server's configuration to and from JSON, decides whether it is remote and makes its
 * one-line summary. toJSON() and fromJSON() share the key names, so a key changed in one must
 * change in the other. Reading is all or nothing: one missing required key or wrong type discards
 * the whole configuration. summary() relies on remoteEndpoint(), so a url that does not parse is
 * shown like a local command.
 */
#include "mcp/MCPServerConfig.h"

#include <QtCore/QUrl>

#include <algorithm>

namespace vorlex {
namespace {

JSONValue stringArray(QStringList texts)
{
    JSONValue::Array items;
    items.reserve(size_t(texts.size()));
    for (const QString& text : texts)
        items.emplace_back(text);
    return JSONValue(std::move(items));
}

// All or nothing: a null pointer, a value that is not an array, or a single item that is not a
// string gives nullopt. An empty array gives an empty list, which callers must not confuse with
// nullopt.
std::optional<QStringList> stringList(const JSONValue* value)
{
    const JSONValue::Array* items = value ? value->arrayValue() : nullptr;
    if (!items)
        return std::nullopt;
    QStringList texts;
    for (const JSONValue& item : *items) {
        if (!item.isString())
            return std::nullopt;
        texts.append(item.toQString());
    }
    return texts;
}

} // namespace

std::optional<QUrl> remoteEndpoint(const MCPServerConfig& config)
{
    if (!config.url)
        return std::nullopt;
    // StrictMode refuses malformed text instead of repairing it. The scheme is tested apart
    // because a relative reference such as "example.com/mcp" is valid to QUrl but has neither
    // scheme nor host.
    const QUrl url(*config.url, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

QString MCPServerConfig::summary() const
{
    if (const std::optional<QUrl> endpoint = remoteEndpoint(*this))
        return endpoint->host().isEmpty() ? endpoint->toString() : endpoint->host();
    return (QStringList{command} + arguments).join(QLatin1Char(' '));
}

JSONValue MCPServerConfig::toJSON() const
{
    QStringList allowed(allowedTools.begin(), allowedTools.end());
    std::sort(allowed.begin(), allowed.end());
    JSONValue::Object object;
    object.insert_or_assign("name", JSONValue(name));
    if (url)
        object.insert_or_assign("url", JSONValue(*url));
    object.insert_or_assign("command", JSONValue(command));
    object.insert_or_assign("arguments", stringArray(arguments));
    object.insert_or_assign("environmentKeys", stringArray(environmentKeys));
    if (!headerKeys.isEmpty())
        object.insert_or_assign("headerKeys", stringArray(headerKeys));
    object.insert_or_assign("enabled", JSONValue(enabled));
    object.insert_or_assign("allowedTools", stringArray(allowed));
    object.insert_or_assign("didSeedTools", JSONValue(didSeedTools));
    return JSONValue(std::move(object));
}

std::optional<MCPServerConfig> MCPServerConfig::fromJSON(const JSONValue& value)
{
    const JSONValue* name = value.member("name");
    const JSONValue* url = value.member("url");
    const JSONValue* command = value.member("command");
    const JSONValue* enabled = value.member("enabled");
    const JSONValue* didSeed = value.member("didSeedTools");
    const std::optional<QStringList> arguments = stringList(value.member("arguments"));
    const std::optional<QStringList> keys = stringList(value.member("environmentKeys"));
    const std::optional<QStringList> allowed = stringList(value.member("allowedTools"));
    const JSONValue* headers = value.member("headerKeys");
    // A missing key counts as an empty list, while a key that is there but malformed stays nullopt
    // and rejects the object below.
    const std::optional<QStringList> headerKeys = headers ? stringList(headers) : QStringList();
    // The dereferences below have no checks of their own and depend on this test.
    if (!headerKeys || !name || !name->isString() || (url && !url->isString()) || !command || !command->isString() || !enabled
        || !enabled->isBool() || !didSeed || !didSeed->isBool() || !arguments || !keys || !allowed)
        return std::nullopt;
    // The plain values and the imported flag are not read, so they keep their defaults, and a
    // configuration that had them set does not compare equal after a round trip.
    MCPServerConfig config;
    config.name = name->toQString();
    if (url)
        config.url = url->toQString();
    config.command = command->toQString();
    config.arguments = *arguments;
    config.environmentKeys = *keys;
    config.headerKeys = *headerKeys;
    config.enabled = *enabled->boolValue();
    config.allowedTools = QSet<QString>(allowed->begin(), allowed->end());
    config.didSeedTools = *didSeed->boolValue();
    return config;
}

} // namespace vorlex
