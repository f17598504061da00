#include "agent/WebFetch.h"

#include "agent/AgentTexts.h"
#include "foundation/AppError.h"
#include "foundation/Graphemes.h"
#include "foundation/OneShot.h"
#include "foundation/SerialQueue.h"
#include "llm/HTTPTransfer.h"
#include "llm/URLError.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringDecoder>
#include <QtCore/QUrl>
#include <QtNetwork/QHostInfo>

#include <algorithm>
#include <cmath>
#include <memory>

namespace vorlex::WebFetch {
namespace {

const QString kDroppedElements[] = {QStringLiteral("script"), QStringLiteral("style"), QStringLiteral("noscript"),
                                    QStringLiteral("svg"), QStringLiteral("head")};

const QStringList& blockElements()
{
    static const QStringList names = {
        QStringLiteral("p"),       QStringLiteral("div"),     QStringLiteral("br"),     QStringLiteral("li"),
        QStringLiteral("tr"),      QStringLiteral("td"),      QStringLiteral("th"),     QStringLiteral("h1"),
        QStringLiteral("h2"),      QStringLiteral("h3"),      QStringLiteral("h4"),     QStringLiteral("h5"),
        QStringLiteral("h6"),      QStringLiteral("section"), QStringLiteral("article"), QStringLiteral("header"),
        QStringLiteral("footer"),  QStringLiteral("nav"),     QStringLiteral("ul"),     QStringLiteral("ol"),
        QStringLiteral("table"),   QStringLiteral("blockquote"),
    };
    return names;
}

struct Entity {
    const char* name;
    char16_t character;
};

// "&amp;" goes last, so a doubly escaped "&amp;lt;" stays "&lt;" rather than becoming "<".
constexpr Entity kEntities[] = {
    {"&nbsp;", u' '},     {"&lt;", u'<'},       {"&gt;", u'>'},       {"&quot;", u'"'},    {"&#39;", u'\''},
    {"&apos;", u'\''},    {"&hellip;", u'\u2026'}, {"&mdash;", u'\u2014'}, {"&ndash;", u'\u2013'},
    {"&rsquo;", u'\''},   {"&lsquo;", u'\''},   {"&ldquo;", u'\u201C'}, {"&rdquo;", u'\u201D'}, {"&amp;", u'&'},
};

// One session for every fetch: 20 s without a byte, 30 s for the whole transfer.
const HTTPSession& fetchSession()
{
    static const HTTPSession session(std::chrono::seconds(20), std::chrono::seconds(30));
    return session;
}

ToolOutcome fetchFailure(const QString& description)
{
    return ToolOutcome::failure(QStringLiteral("The page could not be fetched: ") + description);
}

ToolOutcome cancelledFailure() { return ToolOutcome::failure(QStringLiteral("The user cancelled the operation.")); }

// The failure for an error of the transfer: cancelled, not HTTP at all, or any other.
ToolOutcome transferFailure(std::exception_ptr error, const QUrl& url)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        return cancelledFailure();
    } catch (const URLError& e) {
        if (e.code() == URLError::Code::cancelled)
            return cancelledFailure();
        return fetchFailure(e.localizedDescription());
    } catch (const AppError&) {
        return ToolOutcome::failure(QStringLiteral("No response came back from %1.").arg(url.host()));
    } catch (const std::exception& e) {
        return fetchFailure(QString::fromUtf8(e.what()));
    }
}

// "text/html; charset=UTF-8" → ("text/html", "UTF-8").
std::pair<QString, QString> contentType(const HTTPResponse& response)
{
    const QString header = QString::fromLatin1(response.header("content-type").value_or(QByteArray()));
    const QStringList parts = header.split(QLatin1Char(';'));
    const QString mime = parts.value(0).trimmed().toLower();
    QString charset;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString parameter = parts.at(i).trimmed();
        if (parameter.startsWith(QLatin1String("charset="), Qt::CaseInsensitive)) {
            charset = parameter.mid(8).trimmed();
            if (charset.size() >= 2 && charset.startsWith(QLatin1Char('"')) && charset.endsWith(QLatin1Char('"')))
                charset = charset.mid(1, charset.size() - 2);
        }
    }
    return {mime, charset};
}

bool readableType(const QString& mime)
{
    return mime.isEmpty() || mime.startsWith(QLatin1String("text/")) || mime.contains(QLatin1String("html"))
           || mime.contains(QLatin1String("json")) || mime.contains(QLatin1String("xml"));
}

int textLimit(const JSONValue& input)
{
    const JSONValue* member = input.member("max_chars");
    const std::optional<double> number = member ? member->numberValue() : std::nullopt;
    if (!number || std::isnan(*number))
        return defaultLimit;
    const double truncated = std::trunc(*number);
    if (truncated < minimumLimit)
        return minimumLimit;
    if (truncated > maximumLimit)
        return maximumLimit;
    return int(truncated);
}


constexpr int kRedirectLimit = 20;

// The host's addresses: itself when it is one, else what the resolver answers.
QCoro::Task<QList<QHostAddress>> resolve(QString host)
{
    QHostAddress literal;
    if (literal.setAddress(host)) {
        QList<QHostAddress> addresses;
        addresses.append(literal);
        co_return addresses;
    }
    OneShot<QHostInfo> answer;
    QObject context;
    QHostInfo::lookupHost(host, &context, [answer](const QHostInfo& info) mutable { answer.resume(info); });
    const QHostInfo info = co_await answer;
    if (info.error() != QHostInfo::NoError)
        co_return QList<QHostAddress>{};
    co_return info.addresses();
}

QString internalRefusal(const QString& address)
{
    return QStringLiteral("'%1' is an address on this computer or its private network; web_fetch reads such addresses "
                          "only when the user's own request names them.")
        .arg(address);
}

ToolOutcome redirectRefused()
{
    return fetchFailure(URLError(URLError::Code::redirectRefused).localizedDescription());
}

// Where a redirect may lead: https, or back to the very host the user named.
bool redirectAllowed(const QUrl& from, const QUrl& to, bool hostNamed)
{
    const QString scheme = to.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    if (from.scheme() == QLatin1String("https") && scheme == QLatin1String("http"))
        return false;
    return scheme == QLatin1String("https") || (hostNamed && to.host() == from.host());
}

// Text conversion runs here: a large page must not hold the main thread.
SerialQueue& textQueue()
{
    static SerialQueue* queue = new SerialQueue(QStringLiteral("com.kestrova.vorlex.webfetch"));
    return *queue;
}

} // namespace

const ToolDefinition& toolDefinition()
{
    static const ToolDefinition tool = [] {
        ToolDefinition definition;
        definition.name = QStringLiteral("web_fetch");
        definition.payload.insert_or_assign("name", JSONValue("web_fetch"));
        definition.payload.insert_or_assign(
            "description",
            JSONValue(QStringLiteral("Fetches a web page and returns its readable text. Use it when you need the actual "
                                     "content of a specific page: an article you found while searching, a "
                                     "documentation page, a URL the user gave you. Only http and https addresses "
                                     "work. The page is fetched from %1, so pages on their private network are "
                                     "reachable too. Long pages are truncated — say so if you needed the rest.")
                          .arg(AgentTexts::theUsersComputer())));
        definition.payload.insert_or_assign(
            "input_schema",
            JSONValue::parse(QStringLiteral(
                R"json({"type":"object","properties":{"url":{"type":"string","description":"The full address, including https://"},"max_chars":{"type":"integer","description":"How many characters of text to return at most (default 20000, ceiling 60000)"}},"required":["url"]})json")));
        return definition;
    }();
    return tool;
}

QByteArray userAgent()
{
    return QByteArrayLiteral("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Vorlex/1.0");
}

std::function<void(qsizetype)>& readObserver()
{
    static std::function<void(qsizetype)> observer;
    return observer;
}

bool isInternalAddress(const QHostAddress& address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped) {
        const auto in = [&](quint32 network, int bits) { return (v4 >> (32 - bits)) == (network >> (32 - bits)); };
        return in(0x00000000, 8) || in(0x7F000000, 8) || in(0x0A000000, 8) || in(0xAC100000, 12)
               || in(0xC0A80000, 16) || in(0xA9FE0000, 16) || in(0x64400000, 10);
    }
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return true;
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    return address.isLoopback() || address == QHostAddress(QHostAddress::AnyIPv6) || (v6[0] & 0xFE) == 0xFC
           || (v6[0] == 0xFE && (v6[1] & 0xC0) == 0x80);
}

bool namesHost(const QString& text, const QString& host)
{
    if (host.isEmpty())
        return false;
    const auto partOfHost = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('.'); };
    for (qsizetype at = text.indexOf(host, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(host, at + 1, Qt::CaseInsensitive)) {
        const qsizetype end = at + host.size();
        // A trailing full stop ends the sentence, not the host.
        const bool endsHere = end == text.size() || !partOfHost(text.at(end))
                              || (text.at(end) == QLatin1Char('.') && (end + 1 == text.size() || !partOfHost(text.at(end + 1))));
        if ((at == 0 || !partOfHost(text.at(at - 1))) && endsHere)
            return true;
    }
    return false;
}

QCoro::Task<ToolOutcome> run(JSONValue input, CancelToken token, QString userRequest)
{
    const JSONValue* urlMember = input.member("url");
    const QString address = urlMember && urlMember->isString() ? urlMember->toQString().trimmed() : QString();
    if (address.isEmpty())
        co_return ToolOutcome::failure(QStringLiteral("The url parameter is missing."));
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        co_return ToolOutcome::failure(
            QStringLiteral("'%1' is not a usable web address; only http and https work.").arg(address));
    const int limit = textLimit(input);
    const bool hostNamed = namesHost(userRequest, url.host());

    HTTPRequest request;
    request.method = "GET";
    request.url = url;
    request.followRedirects = false;
    request.setHeader("User-Agent", userAgent());
    request.setHeader("Accept", "text/html,application/xhtml+xml,text/plain;q=0.9,*/*;q=0.5");

    QByteArray body;
    QString mime;
    QString charset;
    std::exception_ptr failure;
    try {
        std::unique_ptr<HTTPTransfer> transfer;
        for (int redirects = 0;; ++redirects) {
            // Checked after resolving, and connected to the address checked, so a name cannot
            // lead somewhere else between the check and the connection.
            const QList<QHostAddress> addresses = co_await resolve(request.url.host());
            token.throwIfCancelled();
            if (addresses.isEmpty())
                co_return fetchFailure(QStringLiteral("the host %1 was not found.").arg(request.url.host()));
            const bool internal = std::any_of(addresses.begin(), addresses.end(), isInternalAddress);
            if (internal && !(hostNamed && request.url.host() == url.host()))
                co_return ToolOutcome::failure(redirects == 0 ? internalRefusal(address)
                                                              : internalRefusal(request.url.toString()));
            // IPv4 first: a host that also has an IPv6 address is often not reachable over it.
            const auto v4 = std::find_if(addresses.begin(), addresses.end(), [](const QHostAddress& a) {
                return a.protocol() == QAbstractSocket::IPv4Protocol;
            });
            request.connectAddress = v4 != addresses.end() ? *v4 : addresses.constFirst();
            transfer = std::make_unique<HTTPTransfer>(request, fetchSession());
            co_await transfer->waitForHeaders(token);
            // A transfer that ended before any usable answer is a failure of the fetch, not a status.
            if (transfer->isFinished())
                transfer->throwIfFailed();
            const HTTPResponse response = transfer->response();
            const int status = response.status;
            const std::optional<QByteArray> location = response.header("location");
            if ((status != 301 && status != 302 && status != 303 && status != 307 && status != 308) || !location)
                break;
            const QUrl target = request.url.resolved(QUrl::fromEncoded(*location));
            if (redirects + 1 > kRedirectLimit || !redirectAllowed(request.url, target, hostNamed))
                co_return redirectRefused();
            request.url = target;
        }
        const HTTPResponse response = transfer->response();
        if (response.status < 200 || response.status > 299)
            co_return ToolOutcome::failure(QStringLiteral("The page returned HTTP %1.").arg(response.status));
        std::tie(mime, charset) = contentType(response);
        if (!readableType(mime))
            co_return ToolOutcome::failure(
                QStringLiteral("The address is %1 content, not a readable page. If it is a file the user already has, "
                               "read it with the attachment tools instead.")
                    .arg(mime));
        body.reserve(1048576);
        for (;;) {
            const QByteArray bytes = co_await transfer->readSome(token);
            if (bytes.isEmpty())
                break;
            body += bytes;
            if (const auto& observer = readObserver())
                observer(body.size());
            if (body.size() >= bodyCap) {
                body.truncate(bodyCap);
                body = dropCutSequence(std::move(body));
                break;
            }
        }
        // Leaving the scope cancels a transfer that is still running.
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return transferFailure(failure, url);

    const bool html = mime.isEmpty() || mime.contains(QLatin1String("html"));
    auto decode = [body = std::move(body), charset, html]() -> std::optional<QString> {
        const std::optional<QString> decoded = decodePageText(body, charset);
        if (!decoded)
            return std::nullopt;
        return html ? htmlToText(*decoded) : collapseWhitespace(*decoded);
    };
    const std::optional<QString> text = co_await runOn(textQueue(), std::move(decode));
    if (!text)
        co_return ToolOutcome::failure(QStringLiteral("The page's text could not be decoded."));
    if (text->isEmpty())
        co_return ToolOutcome::failure(
            QStringLiteral("The page came back empty — its content is probably built by JavaScript after loading, "
                           "which this tool cannot run."));
    const QString heading = url.toString(QUrl::FullyEncoded) + QStringLiteral("\n\n");
    const qsizetype count = Graphemes::count(*text);
    if (count > limit)
        co_return ToolOutcome::text(heading + Graphemes::prefix(*text, limit)
                                    + QStringLiteral("\n\n[The page was cut off here; %1 more characters remain.]")
                                          .arg(count - limit));
    co_return ToolOutcome::text(heading + *text);
}

QByteArray dropCutSequence(QByteArray bytes)
{
    // Back over at most three continuation bytes to the sequence's lead byte.
    qsizetype i = bytes.size();
    int continuations = 0;
    while (i > 0 && continuations < 3 && (uchar(bytes.at(i - 1)) & 0xC0) == 0x80) {
        --i;
        ++continuations;
    }
    if (i == 0)
        return bytes;
    const uchar lead = uchar(bytes.at(i - 1));
    int length = 1;
    if ((lead & 0xE0) == 0xC0)
        length = 2;
    else if ((lead & 0xF0) == 0xE0)
        length = 3;
    else if ((lead & 0xF8) == 0xF0)
        length = 4;
    if (length > 1 && continuations + 1 < length)
        bytes.truncate(i - 1);
    return bytes;
}

std::optional<QString> decodePageText(const QByteArray& bytes, const QString& charset)
{
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.toLatin1().constData());
        if (decoder.isValid()) {
            QString text = decoder.decode(bytes);
            if (!decoder.hasError())
                return text;
        }
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

namespace {

// Removes each element "<name ... </name>", in one pass that builds a new text: removing in
// place would move the rest of a large page once for every element.
QString dropElements(const QString& text, const QString& name)
{
    const QString opening = QLatin1Char('<') + name;
    const QString closing = QStringLiteral("</") + name + QLatin1Char('>');
    QString kept;
    kept.reserve(text.size());
    qsizetype from = 0;
    for (;;) {
        const qsizetype start = text.indexOf(opening, from, Qt::CaseInsensitive);
        if (start < 0)
            break;
        const qsizetype end = text.indexOf(closing, start + opening.size(), Qt::CaseInsensitive);
        if (end < 0)
            break;
        kept += QStringView(text).mid(from, start - from);
        from = end + closing.size();
    }
    kept += QStringView(text).mid(from);
    return kept;
}

// A tag's name in lower case, with "/" in front for an end tag.
QString tagName(QStringView tag)
{
    qsizetype i = 0;
    QString name;
    if (i < tag.size() && tag.at(i) == QLatin1Char('/')) {
        name += QLatin1Char('/');
        ++i;
    }
    while (i < tag.size() && (tag.at(i).isLetterOrNumber() || tag.at(i) == QLatin1Char('-')))
        name += tag.at(i++).toLower();
    return name;
}

bool isVoidElement(const QString& name)
{
    static const QStringList names = {
        QStringLiteral("area"), QStringLiteral("base"),  QStringLiteral("br"),     QStringLiteral("col"),
        QStringLiteral("embed"), QStringLiteral("hr"),   QStringLiteral("img"),    QStringLiteral("input"),
        QStringLiteral("link"), QStringLiteral("meta"),  QStringLiteral("source"), QStringLiteral("track"),
        QStringLiteral("wbr"),
    };
    return names.contains(name);
}

// A start tag whose element the reader does not see.
bool hidesElement(QStringView tag, const QString& name)
{
    if (name == QLatin1String("template"))
        return true;
    if (!tag.contains(QLatin1String("hidden"), Qt::CaseInsensitive) && !tag.contains(QLatin1String("none"), Qt::CaseInsensitive))
        return false;
    static const QRegularExpression hidden(
        QStringLiteral(R"((?:^|\s)hidden(?:\s|=|/|$)|aria-hidden\s*=\s*["']?true|display\s*:\s*none|visibility\s*:\s*hidden)"),
        QRegularExpression::CaseInsensitiveOption);
    return hidden.match(tag.mid(name.size())).hasMatch();
}

} // namespace

QString htmlToText(const QString& html)
{
    QString text = html;
    for (const QString& name : kDroppedElements)
        text = dropElements(text, name);

    QString stripped;
    stripped.reserve(text.size());
    QString tag;
    qsizetype tagStart = -1;
    // Inside a hidden element: its name and how many of the same name are open in it.
    QString hiddenName;
    int hiddenDepth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('<')) {
            tagStart = i + 1;
            tag.clear();
        } else if (c == QLatin1Char('>')) {
            if (tagStart < 0)
                continue;
            const QStringView raw = QStringView(text).mid(tagStart, i - tagStart);
            tagStart = -1;
            const QString name = tagName(raw);
            const bool selfClosing = raw.endsWith(QLatin1Char('/'));
            if (hiddenDepth > 0) {
                if (name == hiddenName && !selfClosing)
                    ++hiddenDepth;
                else if (name.size() == hiddenName.size() + 1 && name.startsWith(QLatin1Char('/')) && name.mid(1) == hiddenName)
                    --hiddenDepth;
                continue;
            }
            if (!name.startsWith(QLatin1Char('/')) && !name.isEmpty() && !selfClosing && !isVoidElement(name)
                && hidesElement(raw, name)) {
                hiddenName = name;
                hiddenDepth = 1;
                continue;
            }
            if (isBlockTag(tag))
                stripped += QLatin1Char('\n');
        } else if (tagStart >= 0) {
            if (tag.size() < 12)
                tag += c;
        } else if (hiddenDepth == 0) {
            stripped += c;
        }
    }

    for (const Entity& entity : kEntities)
        stripped.replace(QLatin1String(entity.name), QString(QChar(entity.character)));
    return collapseWhitespace(stripped);
}

bool isBlockTag(const QString& buffer)
{
    QString name = buffer.trimmed();
    name.remove(QLatin1Char('/'));
    qsizetype length = 0;
    while (length < name.size() && name.at(length).isLetterOrNumber())
        ++length;
    return blockElements().contains(name.left(length).toLower());
}

QString collapseWhitespace(const QString& text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    QStringList kept;
    bool lastEmpty = false;
    for (const QString& line : lines) {
        QStringList words;
        QString word;
        for (const QChar c : line) {
            if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QChar(0x00A0) || c == QLatin1Char('\r')) {
                if (!word.isEmpty())
                    words.append(std::exchange(word, QString()));
            } else {
                word += c;
            }
        }
        if (!word.isEmpty())
            words.append(word);
        const QString joined = words.join(QLatin1Char(' '));
        if (!joined.isEmpty()) {
            kept.append(joined);
            lastEmpty = false;
        } else if (!lastEmpty) {
            kept.append(QString());
            lastEmpty = true;
        }
    }
    return kept.join(QLatin1Char('\n')).trimmed();
}

} // namespace vorlex::WebFetch
