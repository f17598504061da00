#include "foundation/SecretMask.h"

#include <gtest/gtest.h>

using namespace vorlex;

TEST(SecretMask, MasksCredentialShapesAndLeavesTheRest)
{
    const struct {
        const char* text;
        const char* masked;
    } cases[] = {
        {"Authorization: Bearer eyJhbGciOi.J9x-y_z=", "Authorization: Bearer ***"},
        {"bearer abc123", "bearer ***"},
        {"key sk-ant-api03-AbCdEfGhIjKlMnOp_q used", "key *** used"},
        {"AIzaSyA1234567890abcdefghijklmnopqrstu", "***"},
        {"token ghp_abcdefghijklmnopqrstuvwxyz0123 ok", "token *** ok"},
        {"xoxb-1234567890-abcdef and AKIAABCDEFGHIJKLMNOP", "*** and ***"},
        {"api_key=abc123&x=1", "api_key=***&x=1"},
        {R"({"password": "hunter2", "user": "me"})", R"({"password": "***", "user": "me"})"},
        {"TOKEN: abc def", "TOKEN: *** def"},
        {"https://user:pa55@example.com/x", "https://user:***@example.com/x"},
        // Ordinary text stays.
        {"Listening on port 3001, tokens left: none", "Listening on port 3001, tokens left: none"},
        {"sk-short and a task", "sk-short and a task"},
        {"https://example.com:8443/path", "https://example.com:8443/path"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(maskSecrets(QString::fromUtf8(c.text)).toStdString(), c.masked) << c.text;
}
