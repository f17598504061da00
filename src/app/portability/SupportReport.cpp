#include "app/portability/SupportReport.h"

#include "metrics/MakerHost.h"
#include "metrics/Metrics.h"
#include "foundation/AppError.h"
#include "foundation/AppLanguage.h"
#include "foundation/AppSettings.h"
#include "foundation/AppVersion.h"
#include "foundation/Graphemes.h"
#include "foundation/JSONValue.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SecretMask.h"
#include "foundation/SettingsStore.h"
#include "llm/HTTPTransfer.h"
#include "llm/URLError.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringDecoder>

namespace vorlex {
namespace {

using namespace std::chrono_literals;

constexpr Clock::Duration kTimeout = 20s;
constexpr qsizetype kReportMessageLimit = 4000;
constexpr qsizetype kEmailLimit = 160;
constexpr qsizetype kLogLines = 1500;
constexpr qsizetype kLogBytes = 128000;
// How much of the log's end is read: the tail and a margin for its first, cut line.
constexpr qint64 kLogReadBytes = kLogBytes + 64 * 1024;

// Only blanks and tabs: a newline inside the address stays and makes it fail.
QString trimBlanks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

qsizetype utf8Size(const QString& text) { return text.toUtf8().size(); }

QString interfaceLanguage(const SettingsStore& settings)
{
    const std::optional<AppLanguage> stored
        = AppLanguage::fromRawValue(settings.string(QStringLiteral("appLanguage")).value_or(QString()));
    return stored.value_or(AppLanguage::systemDefault()).rawValue();
}

SupportReportResult failure(SupportReportFailure reason) { return {true, reason}; }

// The end of the file at path: what a tail can keep and a margin, from the start of a line
// where the file is longer. Nothing when it cannot be read.
std::optional<QByteArray> readFileEnd(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    const qint64 start = std::max<qint64>(0, size - kLogReadBytes);
    if (!file.seek(start))
        return std::nullopt;
    QByteArray bytes = file.read(size - start);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    if (start > 0) {
        const qsizetype lineStart = bytes.indexOf('\n');
        qsizetype cut = lineStart + 1;
        // One line longer than the margin: only the rest of a character is dropped.
        if (lineStart < 0)
            for (cut = 0; cut < bytes.size() && (uchar(bytes[cut]) & 0xC0) == 0x80; ++cut) {
            }
        bytes.remove(0, cut);
    }
    return bytes;
}

} // namespace

QByteArray supportReportBody(const QString& message, const QString& email)
{
    return supportReportBody(message, email, AppSettings::shared().defaults(), Metrics::shared());
}

QByteArray supportReportBody(const QString& message, const QString& email, const SettingsStore& settings,
                             const Metrics& metrics)
{
    JSONValue::Object body;
    body.insert_or_assign("message", JSONValue(maskSecrets(Graphemes::prefix(message.trimmed(), kReportMessageLimit))));
    const QString version = AppVersion::shortVersion();
    body.insert_or_assign("app", JSONValue(version.isEmpty() ? QStringLiteral("?") : version));
    body.insert_or_assign("build", JSONValue(AppVersion::buildNumber().toLongLong()));
    body.insert_or_assign("os", JSONValue(Metrics::systemOSVersion()));
    body.insert_or_assign("chip", JSONValue(Metrics::systemChipName()));
    body.insert_or_assign("lang", JSONValue(interfaceLanguage(settings)));
    body.insert_or_assign("email", JSONValue(trimBlanks(email)));
    if (const std::optional<QString> installID = metrics.installID())
        body.insert_or_assign("iid", JSONValue(*installID));
    if (const std::optional<QString> log = readLogTail())
        body.insert_or_assign("log", JSONValue(*log));
    return JSONValue(std::move(body)).jsonBytes();
}

QString supportReportText(const QByteArray& body)
{
    const JSONValue report = JSONValue::parse(body);
    const JSONValue::Object* members = report.objectValue();
    if (!members)
        return QString();
    QStringList lines;
    for (const auto& [key, value] : *members) {
        const QString name = QString::fromStdString(key);
        const QString shown = value.isString() ? value.toQString() : QString::fromUtf8(value.jsonBytes());
        lines.append(key == "log" ? name + QStringLiteral(":\n") + shown : name + QStringLiteral(": ") + shown);
    }
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<SupportReportResult> sendSupportReport(QByteArray body)
{
    co_return co_await sendSupportReport(std::move(body), AppSettings::shared().defaults());
}

QCoro::Task<SupportReportResult> sendSupportReport(QByteArray body, const SettingsStore& settings)
{
    const QString failedLine = QStringLiteral("Destek bildirimi gönderilemedi: ");
    const QString rejectedLine = QStringLiteral("Destek bildirimi reddedildi: HTTP ");
    const std::optional<QUrl> url = MakerHost::url(settings, QStringLiteral("supportHost"), QStringLiteral("/api/report"));
    if (!url) {
        logError(failedLine + Localization::shared().string(QStringLiteral("error.support.noHost")));
        co_return failure(SupportReportFailure::rejected);
    }
    HTTPRequest request;
    request.url = *url;
    request.setHeader("Content-Type", "application/json");
    request.setHeader("x-vorlex", "1");
    request.body = std::move(body);
    try {
        HTTPTransfer transfer(request, HTTPSession(kTimeout, kTimeout));
        co_await transfer.waitForHeaders({});
        if (!transfer.hasResponse())
            transfer.throwIfFailed();
        const int status = transfer.response().status;
        if (status == 429)
            co_return failure(SupportReportFailure::rateLimited);
        if (status == 503)
            co_return failure(SupportReportFailure::unavailable);
        if (status < 200 || status > 299) {
            logError(rejectedLine + QString::number(status));
            co_return failure(SupportReportFailure::rejected);
        }
        // Taken only once the whole answer arrived: a cut answer is a failure.
        while (true) {
            const QByteArray piece = co_await transfer.readSome({});
            if (piece.isEmpty())
                break;
        }
        logInfo(QStringLiteral("Destek bildirimi gönderildi."));
        co_return SupportReportResult();
    } catch (const URLError& error) {
        logError(failedLine + error.localizedDescription());
    } catch (const AppError&) {
        // What came back was no HTTP answer at all.
        logError(rejectedLine + QStringLiteral("0"));
    } catch (const std::exception& error) {
        logError(failedLine + QString::fromUtf8(error.what()));
    }
    co_return failure(SupportReportFailure::rejected);
}

bool isValidReportEmail(const QString& text)
{
    // The whole text: "$" alone would also let a final newline through.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral(R"([^@\s]+@[^@\s.]+\.[^@\s]+)")),
        QRegularExpression::UseUnicodePropertiesOption);
    const QString address = trimBlanks(text);
    if (Graphemes::count(address) > kEmailLimit)
        return false;
    return pattern.match(address).hasMatch();
}

std::optional<QString> readLogTail(const QString& path)
{
    const std::optional<QByteArray> bytes = readFileEnd(path);
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    // Before the cut, on whole lines: a credential is masked whole, never left half there.
    text = maskSecrets(text);

    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() > kLogLines) {
        lines.remove(0, lines.size() - kLogLines);
        text = lines.join(QLatin1Char('\n'));
    }
    if (const qsizetype bytesNow = utf8Size(text); bytesNow > kLogBytes) {
        const double characters = double(Graphemes::count(text));
        const auto keep = qsizetype(double(kLogBytes) / double(bytesNow) * characters);
        text = Graphemes::suffix(text, std::max<qsizetype>(1, keep));
    }
    while (utf8Size(text) > kLogBytes) {
        const qsizetype characters = Graphemes::count(text);
        // One character longer than the limit on its own can be cut no further.
        if (characters <= 1)
            return std::nullopt;
        text = Graphemes::suffix(text, std::max<qsizetype>(1, characters * 95 / 100));
    }
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<QString> readLogTail()
{
    // The lines logged just before the report belong in it.
    flushLog();
    return readLogTail(Paths::logFile());
}

} // namespace vorlex
