// What the masking of credentials in outgoing text catches and what it leaves alone.
#include "foundation/SecretMask.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace vorlex;

TEST(SecretMask, CredentialsAreMaskedAndTheirContextStays)
{
    struct Case {
        const char* text;
        const char* masked;
    };
    const Case cases[] = {
        {"Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl", "Authorization: Bearer ***"},
        {"authorization: basic dXNlcjpwYXNzd29yZA==", "authorization: basic ***"},
        {"anahtar sk-ant-api03-AbCdEf0123456789_xyz-QQ reddedildi", "anahtar sk-ant-*** reddedildi"},
        {"sk-proj-9f8e7d6c5b4a39281706 and sk-abcdefghijklmnop1234", "sk-proj-*** and sk-***"},
        {"https://generativelanguage.googleapis.com/v1beta/models?key=AIzaSyA1b2C3d4E5f6G7h8I9j0KlMnOpQrStUvW",
         "https://generativelanguage.googleapis.com/v1beta/models?key=AIza***"},
        {"XAI_API_KEY=xai-0123456789abcdefABCDEF", "XAI_API_KEY=xai-***"},
        {"hf_AbCdEfGhIjKlMnOpQrStUv ghp_0123456789abcdefghijABCDEFGHIJ", "hf_*** ghp_***"},
        {"postgres://admin:s3cr3t!@db.local:5432/x", "postgres://admin:***@db.local:5432/x"},
        {"GET /cb?code=abc&access_token=tok123&state=s1 HTTP/1.1", "GET /cb?code=abc&access_token=***&state=s1 HTTP/1.1"},
        {"client_secret=zzz password=hunter2", "client_secret=*** password=***"},
        // Ordinary text and look-alikes stay as they are.
        {"MCP sunucusu bağlandı: https://mcp.example.com/mcp (3 araç)", "MCP sunucusu bağlandı: https://mcp.example.com/mcp (3 araç)"},
        {"desk-top task-list bearer of news", "desk-top task-list bearer of news"},
        {"https://user@example.com/path", "https://user@example.com/path"},
        {"12:00:00.000 [INFO] 08:15 — sk-short", "12:00:00.000 [INFO] 08:15 — sk-short"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(maskSecrets(QString::fromUtf8(c.text)), QString::fromUtf8(c.masked)) << c.text;
}
