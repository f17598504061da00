/*
 * Backs the support page: version and statistics code, the log file, a report sent from the
 * program and a prepared mail. The message and address drafts live in AppState, while the report's
 * progress and the copied mark live in the settings view, so this object mostly reads and writes
 * state held elsewhere. sendReport() checks the drafts, marks the report as sending and starts
 * uploadReport(), which records the outcome in the view and emits changed(). The jobs hold guarded
 * pointers to the view because the page may close while they wait.
 */
#include "settings/sections/SupportSection.h"

#include "app/portability/SupportReport.h"
#include "foundation/AppSettings.h"
#include "foundation/AppVersion.h"
#include "foundation/Clock.h"
#include "foundation/Graphemes.h"
#include "foundation/Localization.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "metrics/Metrics.h"
#include "settings/SettingsView.h"
#include "platform/filechooser/FileReveal.h"
#include "state/AppState.h"

#include <QtCore/QSysInfo>
#include <QtGui/QClipboard>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>

namespace vorlex {

namespace {

using namespace std::chrono_literals;
using Report = SettingsView::ReportState;

// Counted in graphemes after trimming, so spaces around a short message don't help it reach the
// minimum.
constexpr qsizetype kMinimumMessage = 10;

QString orUnknown(const QString& text) { return text.isEmpty() ? QStringLiteral("?") : text; }

// Everything but the unreserved characters, so that "&", "=", "+" and "#" in a message reach
// the mail program as typed.
QByteArray encoded(const QString& text, const QByteArray& keep = {}) { return QUrl::toPercentEncoding(text, keep); }

} // namespace

// The upload's end, applied to whatever is still there: the message draft lives with the
// program, the report state only with its page.
QCoro::Task<void> SupportSection::uploadReport(QPointer<SettingsView> view, QPointer<AppState> state, QByteArray body,
                                               const SettingsStore& settings)
{
    const SupportReportResult result = co_await sendSupportReport(std::move(body), settings);
    // Done before the check of the view, so a report that got through clears its draft even if the
    // page was closed meanwhile. After a failure the draft stays and can be sent again.
    if (!result.failed && state)
        state->setSupportReportDraft(QString());
    if (!view)
        co_return;
    Report next;
    if (!result.failed) {
        next.state = Report::Case::sent;
    } else {
        next.state = Report::Case::failed;
        // A text key is stored, not the text; failureLine() looks it up at each call, so the
        // message follows a change of language.
        next.failure = result.reason == SupportReportFailure::rateLimited ? QStringLiteral("settings.support.report.tooMany")
                                                                         : QStringLiteral("settings.support.report.failed");
    }
    view->m_reportState = next;
    // The section is reached through the view after the wait, since this static coroutine holds no
    // pointer to the section that started it.
    Q_EMIT view->support()->changed();
}

SupportSection::SupportSection(SettingsView& view, QObject* parent) : QObject(parent), m_view(&view)
{
    connect(&Localization::shared(), &Localization::languageChanged, this, &SupportSection::changed);
    connect(&view.state(), &AppState::supportReportDraftChanged, this, &SupportSection::changed);
    connect(&view.state(), &AppState::supportEmailDraftChanged, this, &SupportSection::changed);
}

// A mark still waiting would fire on a clock that may be gone by then.
SupportSection::~SupportSection()
{
    for (Job& mark : m_copyMarks)
        mark.cancel();
}

QString SupportSection::versionText()
{
    return orUnknown(AppVersion::shortVersion()) + QStringLiteral(" (") + orUnknown(AppVersion::buildNumber())
        + QLatin1Char(')');
}

QString SupportSection::statsCode() const { return Metrics::shared().installID().value_or(QString()); }

bool SupportSection::copiedCode() const { return m_view && m_view->m_copiedCode; }

QString SupportSection::message() const { return m_view ? m_view->state().supportReportDraft() : QString(); }

QString SupportSection::email() const { return m_view ? m_view->state().supportEmailDraft() : QString(); }

bool SupportSection::sending() const { return m_view && m_view->m_reportState.state == Report::Case::sending; }

bool SupportSection::sent() const { return m_view && m_view->m_reportState.state == Report::Case::sent; }

QString SupportSection::failureLine() const
{
    if (!m_view || m_view->m_reportState.state != Report::Case::failed)
        return QString();
    return Localization::shared().string(m_view->m_reportState.failure);
}

bool SupportSection::canSendReport() const
{
    // A running upload blocks another, so m_upload is not replaced while its report is still being
    // sent.
    if (!m_view || sending())
        return false;
    if (Graphemes::count(message().trimmed()) < kMinimumMessage)
        return false;
    return isValidReportEmail(email());
}

void SupportSection::setMessage(const QString& text)
{
    // Cut by graphemes, so a long paste loses whole characters at its end and never half of one.
    if (m_view)
        m_view->state().setSupportReportDraft(Graphemes::prefix(text, kMessageLimit));
}

void SupportSection::setEmail(const QString& text)
{
    if (m_view)
        m_view->state().setSupportEmailDraft(Graphemes::prefix(text, kEmailLimit));
}

void SupportSection::copyStatsCode()
{
    const QString code = statsCode();
    // statsCode() is empty when there is no install id; the clipboard then keeps what it had and
    // no mark appears.
    if (!m_view || code.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(code);
    m_view->m_copiedCode = true;
    Q_EMIT changed();
    std::erase_if(m_copyMarks, [](const Job& mark) { return mark.isFinished(); });
    // The mark is taken back after two seconds. The job captures the guarded view instead of this,
    // and checks it after the sleep because the page may have closed by then.
    m_copyMarks.push_back(Job::start([view = m_view](CancelToken token) -> QCoro::Task<void> {
        co_await Clock::shared().sleep(2s, token);
        if (!view)
            co_return;
        view->m_copiedCode = false;
        Q_EMIT view->support()->changed();
    }));
}

void SupportSection::openLogFile() { QDesktopServices::openUrl(QUrl::fromLocalFile(Paths::logFile())); }

void SupportSection::revealLogFile() { revealFile(Paths::logFile()); }

void SupportSection::sendReport()
{
    if (!canSendReport())
        return;
    const SettingsStore& settings = m_view->services().settings->defaults();
    // The body is built now from the current drafts, so typing during the upload does not change
    // what is sent.
    QByteArray body = supportReportBody(message(), email(), settings, Metrics::shared());
    // Set before the job starts: canSendReport() refuses a second press from here on, and the
    // outcome written by uploadReport() cannot be overwritten by "sending".
    m_view->m_reportState = Report{Report::Case::sending, QString()};
    Q_EMIT changed();
    // The settings are captured by reference and must outlive the upload; the view and the state
    // are guarded pointers, which uploadReport() checks before use.
    m_upload = Job::start([view = m_view, state = QPointer<AppState>(&m_view->state()), body = std::move(body),
                           &settings](CancelToken) { return uploadReport(view, state, body, settings); });
}

void SupportSection::openSupportMail() { QDesktopServices::openUrl(supportMailUrl(message())); }

QUrl SupportSection::supportMailUrl(const QString& message) const
{
    const QString product = QStringLiteral("Vorlex ") + versionText();
    // The user's message comes first, then a divider and the technical lines; the line with the
    // statistics code is added only when there is one.
    QStringList lines{message, QStringLiteral("---"), product, QSysInfo::prettyProductName()};
    if (const QString code = statsCode(); !code.isEmpty())
        lines.append(Localization::shared().string(QStringLiteral("settings.stats.code.field")) + QStringLiteral(": ")
                     + code);
    // Without a view or a stored address the recipient is empty, and the link still carries
    // subject and body.
    const QString address
        = m_view ? m_view->services().settings->defaults().string(QStringLiteral("supportAddress")).value_or(QString())
                 : QString();
    // The parts are already percent-encoded, so the URL is taken in encoded form. A message "a&b"
    // goes in as "a%26b"; left bare, the "&" would end the body field after "a". "@" is kept so
    // that the address stays readable as one.
    return QUrl::fromEncoded("mailto:" + encoded(address.trimmed(), "@") + "?subject=" + encoded(product)
                             + "&body=" + encoded(lines.join(QLatin1Char('\n'))));
}

QCoro::Task<void> SupportSection::reportFinished() const
{
    // Before the first report there is no job to wait for, and the task completes at once.
    if (m_upload.isValid())
        co_await m_upload.finished();
}

} // namespace vorlex
