#include "agent/WebFetch.h"
#include "llm/URLError.h"
#include "support/ManualClock.h"
#include "support/ProviderTestServer.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

namespace vorlex {
namespace {

using test::ProviderTestServer;
using test::ResponseStream;
using test::ScriptedResponse;

QString outcomeText(const ToolOutcome& outcome)
{
    if (const auto* text = std::get_if<ToolOutcome::Text>(&outcome.value()))
        return QStringLiteral("text: ") + text->text;
    if (const auto* failure = std::get_if<ToolOutcome::Failure>(&outcome.value()))
        return QStringLiteral("failure: ") + failure->text;
    return QStringLiteral("image");
}

JSONValue input(const QUrl& url, std::optional<JSONValue> maxChars = std::nullopt)
{
    JSONValue::Object members;
    members.insert_or_assign("url", JSONValue(url.toString()));
    if (maxChars)
        members.insert_or_assign("max_chars", *maxChars);
    return JSONValue(std::move(members));
}

ScriptedResponse page(QByteArray body, QByteArray type)
{
    return ScriptedResponse::text(200, std::move(body), std::move(type));
}

class WebFetchTest : public testing::Test {
protected:
    // The test server is on this computer: the user's request names its address.
    QString fetch(const JSONValue& in, const QString& request = QStringLiteral("read 127.0.0.1 please"))
    {
        return outcomeText(test::runTask(WebFetch::run(in, {}, request)));
    }

    test::ManualClock clock;
    ProviderTestServer server;
};

TEST_F(WebFetchTest, RefusesMissingAndUnusableAddresses)
{
    struct Case {
        JSONValue in;
        const char* expected;
    };
    const Case cases[] = {
        {JSONValue::object({}), "failure: The url parameter is missing."},
        {JSONValue::object({{"url", JSONValue(5)}}), "failure: The url parameter is missing."},
        {JSONValue::object({{"url", JSONValue(" \n ")}}), "failure: The url parameter is missing."},
        {JSONValue::object({{"url", JSONValue("ftp://example.com/a")}}),
         "failure: 'ftp://example.com/a' is not a usable web address; only http and https work."},
        {JSONValue::object({{"url", JSONValue("not a url")}}),
         "failure: 'not a url' is not a usable web address; only http and https work."},
        {JSONValue::object({{"url", JSONValue("https://")}}),
         "failure: 'https://' is not a usable web address; only http and https work."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fetch(c.in), QString::fromUtf8(c.expected));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(WebFetchTest, ReadsAPageWithItsHeadersAndLimit)
{
    QByteArray html = "<html><head><title>T</title></head><body><p>a</p><p>b</p>x<span>y</span>z<br>"
                      "&lt;tag&gt; &amp;lt; &hellip;</body></html>";
    server.enqueue(page(html, "text/html; charset=utf-8"));
    const QUrl url = server.url(QStringLiteral("/article"));
    // Blanks around the address are trimmed.
    EXPECT_EQ(fetch(JSONValue::object({{"url", JSONValue(QStringLiteral("  ") + url.toString() + QStringLiteral("\n"))}})),
              QStringLiteral("text: ") + url.toString() + QStringLiteral("\n\na\n\nb\nxyz\n<tag> &lt; …"));
    ASSERT_EQ(server.requests().size(), 1u);
    const test::ReceivedRequest& request = server.requests()[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("User-Agent"),
              "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Vorlex/1.0");
    EXPECT_EQ(request.header("Accept"), "text/html,application/xhtml+xml,text/plain;q=0.9,*/*;q=0.5");

    // The limit: 100 → 500, 100000 → 60000, 1500.9 → 1500, a string → 20000.
    const QByteArray long_(70000, 'w');
    struct Case {
        JSONValue maxChars;
        int kept;
    };
    const Case cases[] = {{JSONValue(100), 500}, {JSONValue(100000), 60000}, {JSONValue(1500.9), 1500},
                          {JSONValue("3000"), 20000}};
    for (const Case& c : cases) {
        server.enqueue(page(long_, "text/plain"));
        EXPECT_EQ(fetch(input(url, c.maxChars)),
                  QStringLiteral("text: ") + url.toString() + QStringLiteral("\n\n") + QString(c.kept, QLatin1Char('w'))
                      + QStringLiteral("\n\n[The page was cut off here; %1 more characters remain.]").arg(70000 - c.kept));
    }
}

TEST_F(WebFetchTest, RefusesStatusTypeAndEmptyPagesWithoutReadingTheBody)
{
    const QUrl url = server.url(QStringLiteral("/x"));
    // A 404 whose body never ends: the answer comes without it.
    auto endless = std::make_shared<ResponseStream>();
    ScriptedResponse missing = ScriptedResponse::live(endless, 404);
    missing.headers = {{"Content-Type", "text/html"}};
    server.enqueue(missing);
    endless->write("<p>not found</p>");
    EXPECT_EQ(fetch(input(url)), QStringLiteral("failure: The page returned HTTP 404."));

    auto pdf = std::make_shared<ResponseStream>();
    ScriptedResponse file = ScriptedResponse::live(pdf, 200);
    file.headers = {{"Content-Type", "application/pdf"}};
    server.enqueue(file);
    pdf->write("%PDF-1.7");
    EXPECT_EQ(fetch(input(url)), QStringLiteral("failure: The address is application/pdf content, not a readable page. "
                                                "If it is a file the user already has, read it with the attachment "
                                                "tools instead."));
    EXPECT_TRUE(test::processEventsUntil([&] { return endless->peerClosed() && pdf->peerClosed(); }));

    server.enqueue(page("<script>render()</script><div></div>", "text/html"));
    EXPECT_EQ(fetch(input(url)), QStringLiteral("failure: The page came back empty — its content is probably built by "
                                                "JavaScript after loading, which this tool cannot run."));
    // JSON keeps its text with runs of blanks reduced; XHTML goes through the HTML path.
    server.enqueue(page("{\"a\":   1,\n\n\n  \"b\": 2}", "application/json"));
    EXPECT_EQ(fetch(input(url)), QStringLiteral("text: ") + url.toString() + QStringLiteral("\n\n{\"a\": 1,\n\n\"b\": 2}"));
    server.enqueue(page("<p>x</p>", "application/xhtml+xml"));
    EXPECT_EQ(fetch(input(url)), QStringLiteral("text: ") + url.toString() + QStringLiteral("\n\nx"));
}

TEST_F(WebFetchTest, DecodesByCharsetThenUTF8ThenLatin1)
{
    const QUrl url = server.url(QStringLiteral("/tr"));
    server.enqueue(page("Ta\xFE\xFDn\xFDr", "text/plain; charset=\"ISO-8859-9\""));
    EXPECT_EQ(fetch(input(url)), QStringLiteral("text: ") + url.toString() + QStringLiteral("\n\nTaşınır"));
    server.enqueue(page("caf\xC3\xA9", "text/plain; charset=no-such-charset"));
    EXPECT_EQ(fetch(input(url)), QStringLiteral("text: ") + url.toString() + QStringLiteral("\n\ncafé"));
    server.enqueue(page("caf\xE9", "text/plain"));
    EXPECT_EQ(fetch(input(url)), QStringLiteral("text: ") + url.toString() + QStringLiteral("\n\ncafé"));
}

TEST_F(WebFetchTest, CapsTheBodyWithoutHalfACharacter)
{
    // The cap falls between the two bytes of "é": the lead byte goes too.
    QByteArray body(WebFetch::bodyCap - 1, 'a');
    body += "\xC3\xA9 and more after the cap";
    auto stream = std::make_shared<ResponseStream>();
    ScriptedResponse big = ScriptedResponse::live(stream, 200);
    big.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    server.enqueue(big);
    stream->write(body);
    const QUrl url = server.url(QStringLiteral("/big"));
    const QString text = fetch(input(url));
    EXPECT_EQ(text.right(60), QStringLiteral("\n\n[The page was cut off here; %1 more characters remain.]")
                                   .arg(WebFetch::bodyCap - 1 - WebFetch::defaultLimit)
                                   .right(60));
    // The transfer was left at the cap, not read to its end.
    EXPECT_TRUE(test::processEventsUntil([&] { return stream->peerClosed(); }));

    EXPECT_EQ(WebFetch::dropCutSequence("ab\xE2\x82"), QByteArray("ab"));
    EXPECT_EQ(WebFetch::dropCutSequence("ab\xE2\x82\xAC"), QByteArray("ab\xE2\x82\xAC"));
    EXPECT_EQ(WebFetch::dropCutSequence("ab\xF0\x9F\x98"), QByteArray("ab"));
    EXPECT_EQ(WebFetch::dropCutSequence("abc"), QByteArray("abc"));
}

TEST_F(WebFetchTest, RedirectsFollowOnlyToSafeAddressesAndNoCookieIsKept)
{
    ScriptedResponse toLoopback = ScriptedResponse::text(302, "", "text/plain");
    toLoopback.header("Location", server.url(QStringLiteral("/final")).toEncoded());
    toLoopback.header("Set-Cookie", "session=secret; Path=/");
    server.enqueue(toLoopback);
    server.enqueue(page("<p>arrived</p>", "text/html"));
    const QUrl url = server.url(QStringLiteral("/start"));
    EXPECT_EQ(fetch(input(url)), QStringLiteral("text: ") + url.toString() + QStringLiteral("\n\narrived"));
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_FALSE(server.requests()[1].hasHeader("Cookie"));

    // A redirect to plain http elsewhere ends the fetch as a failure, not as its status.
    ScriptedResponse away = ScriptedResponse::text(302, "", "text/plain");
    away.header("Location", "http://example.com/elsewhere");
    server.enqueue(away);
    EXPECT_EQ(fetch(input(url)), QStringLiteral("failure: The page could not be fetched: ")
                                     + URLError(URLError::Code::redirectRefused).localizedDescription());
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(WebFetchTest, RefusesAddressesOfThisComputerAndPrivateNetworks)
{
    const QString port = QString::number(server.url(QStringLiteral("/")).port());
    const QString forms[] = {
        QStringLiteral("http://127.0.0.1:%1/"),       QStringLiteral("http://localhost:%1/"),
        QStringLiteral("http://2130706433:%1/"),      QStringLiteral("http://0.0.0.0:%1/"),
        QStringLiteral("http://[::1]:%1/"),           QStringLiteral("http://[::]:%1/"),
        QStringLiteral("http://[::ffff:127.0.0.1]:%1/"), QStringLiteral("http://10.1.2.3:%1/"),
        QStringLiteral("http://172.16.0.1:%1/"),      QStringLiteral("http://192.168.1.1:%1/"),
        QStringLiteral("http://169.254.169.254:%1/"), QStringLiteral("http://100.64.0.1:%1/"),
        QStringLiteral("http://[fe80::1]:%1/"),       QStringLiteral("http://[fd00::1]:%1/"),
    };
    for (const QString& form : forms) {
        const QString address = form.arg(port);
        EXPECT_EQ(fetch(JSONValue::object({{"url", JSONValue(address)}}), QStringLiteral("what is on this page?")),
                  QStringLiteral("failure: '%1' is an address on this computer or its private network; web_fetch "
                                 "reads such addresses only when the user's own request names them.")
                      .arg(address));
    }
    EXPECT_TRUE(server.requests().empty());

    const struct {
        const char* address;
        bool internal;
    } addresses[] = {
        {"127.8.9.10", true}, {"0.1.2.3", true},     {"10.255.0.1", true},    {"172.31.255.255", true},
        {"192.168.0.1", true}, {"169.254.1.1", true}, {"100.127.255.1", true}, {"::1", true},
        {"fc12::1", true},    {"febf::1", true},      {"::ffff:10.0.0.1", true}, {"8.8.8.8", false},
        {"172.32.0.1", false}, {"100.128.0.1", false}, {"11.0.0.1", false},    {"2001:4860::8888", false},
        {"fec0::1", false},
    };
    for (const auto& a : addresses)
        EXPECT_EQ(WebFetch::isInternalAddress(QHostAddress(QString::fromLatin1(a.address))), a.internal) << a.address;

    EXPECT_TRUE(WebFetch::namesHost(QStringLiteral("open localhost:8080 for me"), QStringLiteral("localhost")));
    EXPECT_TRUE(WebFetch::namesHost(QStringLiteral("read 127.0.0.1."), QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(WebFetch::namesHost(QStringLiteral("read 127.0.0.10"), QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(WebFetch::namesHost(QStringLiteral("mylocalhost"), QStringLiteral("localhost")));
    EXPECT_FALSE(WebFetch::namesHost(QString(), QStringLiteral("localhost")));
}

TEST_F(WebFetchTest, NeverRedirectsIntoThisComputer)
{
    // The user named the server's address; its redirects elsewhere on this computer still fail.
    const QUrl url = server.url(QStringLiteral("/start"));
    ScriptedResponse toOtherLoopback = ScriptedResponse::text(302, "", "text/plain");
    toOtherLoopback.header("Location", "https://127.0.0.2/admin");
    server.enqueue(toOtherLoopback);
    EXPECT_EQ(fetch(input(url)), QStringLiteral("failure: 'https://127.0.0.2/admin' is an address on this computer or "
                                                "its private network; web_fetch reads such addresses only when the "
                                                "user's own request names them."));
    ScriptedResponse toLocalhost = ScriptedResponse::text(302, "", "text/plain");
    QUrl other = server.url(QStringLiteral("/final"));
    other.setHost(QStringLiteral("localhost"));
    toLocalhost.header("Location", other.toEncoded());
    server.enqueue(toLocalhost);
    EXPECT_EQ(fetch(input(url)), QStringLiteral("failure: The page could not be fetched: ")
                                     + URLError(URLError::Code::redirectRefused).localizedDescription());
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(WebFetchTest, IdleAndWholeLimitsOnTheClock)
{
    const QUrl url = server.url(QStringLiteral("/slow"));
    const QString timedOut = QStringLiteral("failure: The page could not be fetched: ")
                             + URLError(URLError::Code::timedOut).localizedDescription();

    // Nothing comes back: 20 s after the request arrived the fetch gives up.
    server.enqueue(ScriptedResponse::noAnswer());
    {
        std::optional<QString> result;
        auto task = [&]() -> QCoro::Task<void> { result = outcomeText(co_await WebFetch::run(input(url), {}, QStringLiteral("127.0.0.1"))); };
        auto running = task();
        ASSERT_TRUE(server.waitForRequests(1));
        clock.advance(std::chrono::milliseconds(19999));
        EXPECT_FALSE(result);
        clock.advance(std::chrono::milliseconds(1));
        ASSERT_TRUE(test::processEventsUntil([&] { return result.has_value(); }));
        EXPECT_EQ(*result, timedOut);
    }

    // A drip that keeps the connection busy still ends at 30 s.
    auto drip = std::make_shared<ResponseStream>();
    ScriptedResponse dripping = ScriptedResponse::live(drip, 200);
    dripping.headers = {{"Content-Type", "text/plain"}};
    server.enqueue(dripping);
    qsizetype read = 0;
    WebFetch::readObserver() = [&](qsizetype total) { read = total; };
    std::optional<QString> result;
    auto task = [&]() -> QCoro::Task<void> { result = outcomeText(co_await WebFetch::run(input(url), {}, QStringLiteral("127.0.0.1"))); };
    auto running = task();
    ASSERT_TRUE(server.waitForRequests(2));
    for (int second = 0; second < 30; second += 10) {
        if (second == 10) {
            // The idle limit first, then the whole one.
            EXPECT_EQ(clock.nextDeadline(), std::chrono::seconds(10));
            EXPECT_EQ(clock.pendingTimers(std::chrono::seconds(20)), 1);
        }
        drip->write("drop ");
        ASSERT_TRUE(test::processEventsUntil([&] { return read == 5 * (second / 10 + 1); }));
        if (second == 20) {
            // The idle check at 20 s found the transfer busy and looked again at 30 s, when
            // the whole limit is due too.
            EXPECT_EQ(clock.nextDeadline(), std::chrono::seconds(10));
            EXPECT_EQ(clock.pendingTimers(std::chrono::seconds(10)), 2);
        }
        clock.advance(std::chrono::seconds(10));
    }
    WebFetch::readObserver() = nullptr;
    ASSERT_TRUE(test::processEventsUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, timedOut);
}

TEST_F(WebFetchTest, DropsTextHiddenFromTheReader)
{
    const QString html = QStringLiteral(
        "<p>shown</p><div style=\"color: red; display: none\">gone <div>inner</div></div>"
        "<span hidden>attribute</span><p aria-hidden=\"true\">aria</p><template><p>template</p></template>"
        "<div style=\"visibility:hidden\">invisible</div><noscript>noscript</noscript><img hidden src=x>"
        "<p>after</p><p class=\"nonehidden-free\">kept</p>");
    EXPECT_EQ(WebFetch::htmlToText(html), QStringLiteral("shown\n\nafter\n\nkept"));
    // An element of the same name inside a hidden one does not end it early.
    EXPECT_EQ(WebFetch::htmlToText(QStringLiteral("<div hidden><div>a</div>b</div>c")), QStringLiteral("c"));
}

TEST_F(WebFetchTest, ConvertsLargePagesInOnePass)
{
    // 300,000 empty svg elements: removing each in place moved the rest of the page every time.
    QString html;
    html.reserve(12 * 300000 + 16);
    for (int i = 0; i < 300000; ++i)
        html += QStringLiteral("<svg></svg>");
    html += QStringLiteral("<p>end</p>");
    EXPECT_EQ(WebFetch::htmlToText(html), QStringLiteral("end"));
}

TEST_F(WebFetchTest, TextConversionRules)
{
    EXPECT_TRUE(WebFetch::isBlockTag(QStringLiteral("/p")));
    EXPECT_TRUE(WebFetch::isBlockTag(QStringLiteral("br/")));
    EXPECT_TRUE(WebFetch::isBlockTag(QStringLiteral("div class=")));
    EXPECT_TRUE(WebFetch::isBlockTag(QStringLiteral("H1")));
    EXPECT_FALSE(WebFetch::isBlockTag(QStringLiteral("!--")));
    EXPECT_FALSE(WebFetch::isBlockTag(QStringLiteral("span")));

    EXPECT_EQ(WebFetch::htmlToText(QStringLiteral("a < b and c > d")), QStringLiteral("a d"));
    // An unclosed script stays; only its tags go.
    EXPECT_EQ(WebFetch::htmlToText(QStringLiteral("<script>var x = 1;")), QStringLiteral("var x = 1;"));
    // A header element counts as an opening of head.
    EXPECT_EQ(WebFetch::htmlToText(QStringLiteral("<header>top</header><p>body</p></head>rest")), QStringLiteral("rest"));
    EXPECT_EQ(WebFetch::htmlToText(QStringLiteral("&amp;lt;&nbsp;&quot;&#39;&mdash;&ndash;&ldquo;&rdquo;")),
              QStringLiteral("&lt; \"'—–“”"));
    EXPECT_EQ(WebFetch::collapseWhitespace(QStringLiteral("\n\n  a \t b\u00A0c\r\n\n\n\nd  \n")),
              QStringLiteral("a b c\n\nd"));
}

} // namespace
} // namespace vorlex
