/*
 * Builds and unwraps JSON-RPC 2.0 messages as plain JSONValue objects. The two builders for
 * outgoing calls differ in the id and in when params is written; jsonRPCAnswerToPeer echoes the id
 * of an incoming request, and jsonRPCResult reduces a reply to its result or throws. No state is
 * kept between calls, so pairing replies with ids is left to the caller.
 */
#include "mcp/JSONRPC.h"

#include "mcp/MCPError.h"

namespace vorlex {

JSONValue jsonRPCRequest(int64_t id, const QString& method, const JSONValue& params)
{
    JSONValue::Object message;
    message.insert_or_assign("jsonrpc", JSONValue("2.0"));
    // The id is held as a double, so it stays exact up to 2^53.
    message.insert_or_assign("id", JSONValue(double(id)));
    message.insert_or_assign("method", JSONValue(method));
    message.insert_or_assign("params", params);
    return JSONValue(std::move(message));
}

JSONValue jsonRPCNotification(const QString& method, const JSONValue& params)
{
    JSONValue::Object message;
    message.insert_or_assign("jsonrpc", JSONValue("2.0"));
    message.insert_or_assign("method", JSONValue(method));
    // objectValue() is null when params is not an object; such a value is still sent, and only an
    // object without members is left out.
    const JSONValue::Object* members = params.objectValue();
    if (!members || !members->empty())
        message.insert_or_assign("params", params);
    return JSONValue(std::move(message));
}

JSONValue jsonRPCAnswerToPeer(const JSONValue& request)
{
    JSONValue::Object message;
    message.insert_or_assign("jsonrpc", JSONValue("2.0"));
    message.insert_or_assign("id", request.member("id") ? *request.member("id") : JSONValue());
    if (const JSONValue* method = request.member("method"); method && *method == JSONValue("ping"))
        message.insert_or_assign("result", JSONValue(JSONValue::Object()));
    else
        message.insert_or_assign("error", JSONValue::object({{"code", JSONValue(-32601)}, {"message", JSONValue("Method not found")}}));
    return JSONValue(std::move(message));
}

JSONValue jsonRPCResult(const JSONValue& reply)
{
    const JSONValue::Object* members = reply.objectValue();
    if (!members || members->empty())
        return JSONValue(JSONValue::Object());
    // error is looked up before result, so a reply that carries both throws.
    if (const JSONValue* error = members->find("error")) {
        const JSONValue* code = error->member("code");
        const JSONValue* message = error->member("message");
        // An error with code -32602 and message "Bad args" gives "Bad args (kod -32602)"; one with
        // neither member gives "bilinmeyen hata (kod 0)".
        const QString text = (message && message->isString() ? message->toQString() : QStringLiteral("bilinmeyen hata"))
                             + QStringLiteral(" (kod ") + QString::number(code ? code->intValue().value_or(0) : 0)
                             + QLatin1Char(')');
        throw MCPError(MCPError::Case::serverError, text);
    }
    if (const JSONValue* result = members->find("result"))
        return *result;
    return JSONValue(JSONValue::Object());
}

bool jsonObjectsEqual(const JSONValue::Object& lhs, const JSONValue::Object& rhs)
{
    // Comparing sizes first settles objects of different length before either is copied into a
    // JSONValue.
    return lhs.size() == rhs.size() && JSONValue(lhs) == JSONValue(rhs);
}

} // namespace vorlex
