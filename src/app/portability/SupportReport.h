#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QString>

#include <optional>

namespace vorlex {

class Metrics;
class SettingsStore;

// Why a support report did not go through.
enum class SupportReportFailure {
    // Any other status, an answer that is not HTTP, a transport failure, or no host to send to.
    rejected = 0,
    // HTTP 429.
    rateLimited = 1,
    // HTTP 503.
    unavailable = 2,
};

// The outcome of one report, which the settings turn into their status line.
struct SupportReportResult {
    // False only for a 2xx answer.
    bool failed = false;
    // Meaningful when failed.
    SupportReportFailure reason = SupportReportFailure::rejected;

    bool operator==(const SupportReportResult&) const = default;
};

// The body of the user's problem report, as it will be sent: the message and reply address,
// the program's and the system's versions, the processor, the interface language, the
// anonymous install id while usage statistics are on, and the tail of the log file, with every
// credential in the message and the log masked (maskSecrets). Built once, so the report sheet
// shows the very bytes that go. Main thread.
QByteArray supportReportBody(const QString& message, const QString& email);
// The same over other settings and usage counter (tests).
QByteArray supportReportBody(const QString& message, const QString& email, const SettingsStore& settings,
                             const Metrics& metrics);
// What the report sheet's "what is sent" view shows of a body: each member on a line of its
// own, "key: value", in the body's order; the log after "log:" on the lines that follow.
QString supportReportText(const QByteArray& body);

// Sends body to "/api/report" on the maker's host of the setting "supportHost" (MakerHost;
// empty: nothing is sent). One POST, 20 s on the Clock, never retried. Never throws. Main
// thread.
QCoro::Task<SupportReportResult> sendSupportReport(QByteArray body);
// The same over other settings (tests).
QCoro::Task<SupportReportResult> sendSupportReport(QByteArray body, const SettingsStore& settings);

// Whether text, without surrounding blanks and tabs, is a reply address: at most 160
// characters, one "@", no white space, and a dot in the domain after at least one character.
bool isValidReportEmail(const QString& text);

// The newest part of the log file at path: its last 1500 lines, then cut from the front to at
// most 128,000 bytes of UTF-8, never inside a character, with every credential masked
// (maskSecrets). Only the file's end is read, however large the file. Nothing when the file
// is missing, is not UTF-8 or leaves nothing.
std::optional<QString> readLogTail(const QString& path);
// Of the program's log file, with every line logged so far.
std::optional<QString> readLogTail();

} // namespace vorlex
