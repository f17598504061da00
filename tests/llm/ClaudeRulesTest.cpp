#include "metrics/Metrics.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "llm/APIErrorMapping.h"
#include "llm/ClaudeClient.h"
#include "support/RunTask.h"

#include <QtCore/QCoreApplication>

using namespace vorlex;

namespace {

JSONValue message(const char* role, JSONValue content) { return JSONValue::object({{"role", role}, {"content", content}}); }
JSONValue textBlock(const char* text) { return JSONValue::object({{"type", "text"}, {"text", text}}); }

QString text(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }
QString format(const char* key, const QVariantList& args)
{
    return Localization::shared().format(QString::fromLatin1(key), args);
}

} // namespace

TEST(ClaudeCacheMark, MarksOnlyTheNewestObjectBlockOfACopy)
{
    const JSONValue older = message("user", JSONValue::array({textBlock("first")}));
    const JSONValue marked = JSONValue::object(
        {{"type", "text"}, {"text", "now"}, {"cache_control", JSONValue::object({{"type", "ephemeral"}, {"ttl", "1h"}})}});
    const JSONValue::Array messages = {older, message("user", JSONValue::array({textBlock("a"), marked}))};

    const JSONValue::Array result = ClaudeClient::markCacheBreakpoint(messages);
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0], older) << "earlier messages are never marked";
    EXPECT_EQ(result[1], message("user", JSONValue::array({textBlock("a"),
                                                          JSONValue::object({{"type", "text"},
                                                                             {"text", "now"},
                                                                             {"cache_control",
                                                                              JSONValue::object({{"type", "ephemeral"}})}})})))
        << "a mark with a ttl is replaced by the plain mark";
    EXPECT_EQ(messages[1], message("user", JSONValue::array({textBlock("a"), marked}))) << "the caller's copy is untouched";

    for (const JSONValue::Array& unchanged : std::vector<JSONValue::Array>{
             {},
             {message("user", "plain text")},
             {message("user", JSONValue::array({}))},
             {message("user", JSONValue::array({textBlock("x"), JSONValue("not an object")}))},
             {JSONValue("not a message")},
         })
        EXPECT_EQ(JSONValue(ClaudeClient::markCacheBreakpoint(unchanged)), JSONValue(unchanged));
}

TEST(ClaudeServerToolUse, CountsOnlyAssistantBlocks)
{
    const JSONValue serverUse = JSONValue::object({{"type", "server_tool_use"}, {"id", "srv_1"}});
    EXPECT_TRUE(ClaudeClient::hasServerToolUse(
        {message("user", "hi"), message("assistant", JSONValue::array({textBlock("x"), serverUse}))}));
    EXPECT_FALSE(ClaudeClient::hasServerToolUse({message("user", JSONValue::array({serverUse}))}));
    EXPECT_FALSE(ClaudeClient::hasServerToolUse({message("assistant", "server_tool_use")}));
    EXPECT_FALSE(ClaudeClient::hasServerToolUse(
        {message("assistant", JSONValue::array({JSONValue::object({{"type", "tool_use"}})}))}));
}

TEST(ClaudeHTTPError, TextByStatus)
{
    const QByteArray withMessage = R"({"type":"error","error":{"type":"invalid_request_error","message":"bad tool"}})";
    struct Case {
        int status;
        QByteArray body;
        QString expected;
    };
    const std::vector<Case> cases = {
        {400, withMessage, format("error.api.badRequest", {QStringLiteral("bad tool")})},
        {400, "<html>oops</html>", format("error.api.badRequest", {text("error.api.invalidRequest")})},
        {401, withMessage, text("error.api.invalidKey")},
        {403, withMessage, text("error.api.noModelAccess")},
        {404, "", text("error.api.modelNotFound")},
        {429, withMessage, text("error.api.rateLimit")},
        {503, withMessage, format("error.api.serverIssue", {QStringLiteral("Claude")})},
        {529, "", format("error.api.serverIssue", {QStringLiteral("Claude")})},
        {418, withMessage, format("error.api.generic", {418, QStringLiteral("bad tool")})},
        {418, "", format("error.api.generic", {418, text("error.unknown")})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClaudeClient::httpErrorMessage(c.status, c.body), c.expected) << c.status << " " << c.body.constData();
}

TEST(APIErrorMapping, ProviderMessageAndTextByStatus)
{
    EXPECT_EQ(apiErrorMessage(R"({"error":{"message":"bad tool","status":"X"}})"), QStringLiteral("bad tool"));
    EXPECT_EQ(apiErrorMessage(R"({"error":{"code":400,"status":"INVALID_ARGUMENT"}})"), QStringLiteral("INVALID_ARGUMENT"));
    EXPECT_EQ(apiErrorMessage(R"({"message":"top"})"), QStringLiteral("top"));
    EXPECT_EQ(apiErrorMessage(R"({"error":{"message":7},"message":"top"})"), QStringLiteral("top"));
    EXPECT_EQ(apiErrorMessage("not json"), std::nullopt);
    EXPECT_EQ(apiErrorMessage(R"({"error":"flat"})"), std::nullopt);

    const QByteArray body = R"({"error":{"message":"bad tool"}})";
    struct Case {
        int status;
        QByteArray body;
        AIProvider provider;
        QString expected;
    };
    const std::vector<Case> cases = {
        {400, body, AIProvider::openai, format("error.api.badRequest", {QStringLiteral("bad tool")})},
        {400, "", AIProvider::openai, format("error.api.badRequest", {text("error.api.invalidRequest")})},
        {401, body, AIProvider::gemini, text("error.api.invalidKey")},
        {403, body, AIProvider::gemini, text("error.api.invalidKey")},
        {404, body, AIProvider::gemini, text("error.api.modelNotFound")},
        {429, body, AIProvider::grok, text("error.api.rateLimit")},
        {503, body, AIProvider::grok, format("error.api.serverIssue", {QStringLiteral("Grok")})},
        {500, body, AIProvider::gemini, format("error.api.serverIssue", {QStringLiteral("Gemini")})},
        {502, body, AIProvider::local, format("error.api.serverIssue", {QString()})},
        {418, "", AIProvider::openai, format("error.api.generic", {418, text("error.unknown")})},
        {409, body, AIProvider::openai, format("error.api.generic", {409, QStringLiteral("bad tool")})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mapAPIError(c.status, c.body, c.provider), c.expected) << c.status;
}

TEST(ProviderErrorMetric, EveryMappedStatusIsCountedOnce)
{
    SettingsStore::shared().set(QStringLiteral("analyticsEnabled"), JSONValue(true));
    const auto count = [](const char* key) {
        const auto& errors = Metrics::shared().bucket().errors;
        const auto it = errors.find(QString::fromLatin1(key));
        return it == errors.end() ? int64_t(0) : it->second;
    };
    // Counts of earlier tests may still be on their way to the main thread.
    QCoreApplication::sendPostedEvents();
    const int64_t teapots = count("provider_418");
    const int64_t unavailable = count("provider_503");
    ClaudeClient::httpErrorMessage(418, "");
    mapAPIError(503, "", AIProvider::grok);
    mapAPIError(418, "{}", AIProvider::openai);
    EXPECT_TRUE(vorlex::test::processEventsUntil(
        [&] { return count("provider_418") == teapots + 2 && count("provider_503") == unavailable + 1; }));
}
