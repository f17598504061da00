// A local MCP server that does what each request tells it, for what real servers will not do:
// odd ids, server pings, oversized or broken output, held and late replies, exits and crashes,
// grandchildren that ignore SIGTERM. One JSON-RPC message a line on stdin and stdout; it
// reports on stderr, which the transport logs, so a test knows when a request was taken.
#include "foundation/JSONValue.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

extern char** environ;

using vorlex::JSONValue;

namespace {

std::vector<JSONValue> held;
std::vector<std::string> received;

void out(const std::string& bytes)
{
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

void report(const std::string& text)
{
    std::fputs((text + "\n").c_str(), stderr);
    std::fflush(stderr);
}

void reply(const JSONValue& id, JSONValue result)
{
    out(JSONValue::object({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}).jsonString() + "\n");
}

std::string text(const JSONValue* value) { return value && value->isString() ? *value->stringValue() : std::string(); }

std::string fromHex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Writes what the request asks for, then (unless told not to) its reply.
void emit(const JSONValue& id, const JSONValue& params)
{
    if (const JSONValue::Array* lines = params.member("lines") ? params.member("lines")->arrayValue() : nullptr) {
        const int pause = int(params.member("pauseMs") ? params.member("pauseMs")->intValue().value_or(0) : 0);
        for (const JSONValue& line : *lines) {
            out(text(&line));
            if (pause > 0)
                usleep(useconds_t(pause) * 1000);
        }
    }
    if (const JSONValue* hex = params.member("hex"))
        out(fromHex(text(hex)));
    if (const JSONValue* fill = params.member("fill"))
        out(std::string(size_t(fill->intValue().value_or(0)), 'x'));
    if (const JSONValue* after = params.member("after"))
        out(text(after));
    if (const JSONValue* error = params.member("stderr")) {
        std::fputs(text(error).c_str(), stderr);
        std::fflush(stderr);
    }
    // Pieces of standard error in writes of their own, so one line may reach the client in
    // several reads.
    if (const JSONValue::Array* parts = params.member("stderrHex") ? params.member("stderrHex")->arrayValue() : nullptr) {
        for (const JSONValue& part : *parts) {
            const std::string bytes = fromHex(text(&part));
            ::write(STDERR_FILENO, bytes.data(), bytes.size());
            usleep(20'000);
        }
    }
    if (params.member("noReply") == nullptr)
        reply(id, JSONValue(JSONValue::Object()));
}

void handle(const JSONValue& message, const std::string& line)
{
    const std::string method = text(message.member("method"));
    const JSONValue* idMember = message.member("id");
    if (method.empty()) {
        received.push_back(line);
        return;
    }
    if (!idMember)
        return;
    const JSONValue id = *idMember;
    const JSONValue params = message.member("params") ? *message.member("params") : JSONValue();
    if (method == "initialize") {
        reply(id, JSONValue::object({
                      {"protocolVersion", "2025-06-18"},
                      {"capabilities", JSONValue::object({{"tools", JSONValue(JSONValue::Object())}})},
                      {"serverInfo", JSONValue::object({{"name", "scripted"}, {"version", "1.0"}})},
                  }));
    } else if (method == "tools/list") {
        reply(id, JSONValue::object({{"tools", JSONValue::array({JSONValue::object({{"name", "emit"}})})}}));
    } else if (method == "emit" || method == "tools/call") {
        emit(id, method == "emit" ? params : (params.member("arguments") ? *params.member("arguments") : JSONValue()));
    } else if (method == "hold") {
        held.push_back(id);
        report("holding " + id.jsonString());
    } else if (method == "release") {
        for (const JSONValue& late : held)
            reply(late, JSONValue::object({{"late", true}}));
        held.clear();
        reply(id, JSONValue(JSONValue::Object()));
    } else if (method == "received") {
        JSONValue::Array lines;
        for (const std::string& r : received)
            lines.emplace_back(r);
        reply(id, JSONValue::object({{"lines", JSONValue(std::move(lines))}}));
    } else if (method == "env") {
        JSONValue::Object variables;
        for (char** entry = environ; *entry; ++entry) {
            const std::string pair = *entry;
            const size_t equals = pair.find('=');
            if (equals != std::string::npos)
                variables.insert_or_assign(pair.substr(0, equals), JSONValue(pair.substr(equals + 1)));
        }
        reply(id, JSONValue(std::move(variables)));
    } else if (method == "exit") {
        std::exit(int(params.member("code") ? params.member("code")->intValue().value_or(0) : 0));
    } else if (method == "kill") {
        std::raise(SIGKILL);
    } else if (method == "spawn") {
        // A grandchild that outlives a SIGTERM to the whole group: it ignores the signal from
        // its first instant on, since it inherits the ignoring.
        const auto previous = std::signal(SIGTERM, SIG_IGN);
        const pid_t child = fork();
        if (child == 0) {
            for (;;)
                pause();
        }
        std::signal(SIGTERM, previous);
        report("spawned " + std::to_string(child));
        reply(id, JSONValue::object({{"pid", int64_t(child)}}));
    } else {
        out(JSONValue::object({{"jsonrpc", "2.0"}, {"id", id},
                               {"error", JSONValue::object({{"code", -32601}, {"message", "no such method"}})}})
                .jsonString()
            + "\n");
    }
}

} // namespace

int main()
{
    report("scripted peer ready");
    std::string line;
    while (std::getline(std::cin, line))
        handle(JSONValue::parse(line), line);
    return 0;
}
