#include "settings/sections/AppPageSection.h"

#include "app/portability/DataPortability.h"
#include "foundation/AppSettings.h"
#include "foundation/JSONValue.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/LoginItem.h"
#include "foundation/SettingsStore.h"
#include "metrics/Metrics.h"
#include "platform/keyboard/KeyCaps.h"
#include "settings/SettingsView.h"
#include "platform/filechooser/FileReveal.h"

#include <QtCore/QCoreApplication>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

namespace vorlex {

namespace {

using Transfer = SettingsView::DataTransferState;

// What the login item became, against what the toggle asked for.
bool loginItemMatches(bool wanted)
{
    const LoginItem::Status status = LoginItem::status();
    return wanted ? status == LoginItem::Status::enabled : status != LoginItem::Status::enabled;
}

void call(const std::function<void()>& action)
{
    if (action)
        action();
}

} // namespace

AppPageSection::AppPageSection(SettingsView& view, QObject* parent)
    : QObject(parent), m_view(&view), m_program(QCoreApplication::applicationFilePath()),
      m_developerShown(view.services().settings->defaults().boolean(QStringLiteral("devMode")))
{
    connect(&Localization::shared(), &Localization::languageChanged, this, &AppPageSection::changed);
}

bool AppPageSection::launchAtLogin() const { return m_view && m_view->m_launchAtLogin; }

bool AppPageSection::analyticsEnabled() const { return m_view && m_view->m_analyticsEnabled; }

bool AppPageSection::working() const { return m_view && m_view->m_dataTransfer.state == Transfer::Case::working; }

bool AppPageSection::devMeetingRecording() const { return m_view && m_view->m_devMeetingRecording; }

bool AppPageSection::doneShown() const
{
    return m_view
        && (m_view->m_dataTransfer.state == Transfer::Case::exported
            || m_view->m_dataTransfer.state == Transfer::Case::imported);
}

bool AppPageSection::failedShown() const { return m_view && m_view->m_dataTransfer.state == Transfer::Case::failed; }

QString AppPageSection::devMeetingKey() const
{
    return devMeetingRecording() ? QStringLiteral("settings.dev.meeting.stop") : QStringLiteral("settings.dev.meeting.start");
}

void AppPageSection::setLaunchAtLogin(bool value)
{
    if (!m_view)
        return;
    m_view->m_launchAtLogin = value;
    m_view->services().settings->defaults().set(QStringLiteral("launchAtLogin"), JSONValue(value));
    LoginItem::setLaunchAtLogin(value, false, m_program);
    m_launchFailed = !loginItemMatches(value);
    Q_EMIT changed();
}

void AppPageSection::setAnalyticsEnabled(bool value)
{
    if (!m_view)
        return;
    SettingsStore& store = m_view->services().settings->defaults();
    store.set(QStringLiteral("analyticsEnabled"), JSONValue(value));
    m_view->m_analyticsEnabled = store.boolean(QStringLiteral("analyticsEnabled"));
    if (!m_view->m_analyticsEnabled) {
        Metrics::shared().disableAndErase();
        logInfo(QStringLiteral("Anonim istatistik kapatıldı — kimlik ve bekleyen paketler silindi."));
    } else {
        Metrics::shared().start();
    }
    Q_EMIT changed();
}

void AppPageSection::exportData(QQuickItem* from) { startTransfer(true, from); }

void AppPageSection::importData(QQuickItem* from) { startTransfer(false, from); }

void AppPageSection::startTransfer(bool isExport, QQuickItem* from)
{
    // The buttons are off while one runs; a dialog still open counts as running too.
    if (!m_view || working() || (m_transfer.isValid() && !m_transfer.isFinished()))
        return;
    QPointer<QQuickItem> item(from);
    m_transfer = Job::start([this, isExport, item](CancelToken) { return transferData(isExport, item); });
}

QCoro::Task<void> AppPageSection::transferData(bool isExport, QPointer<QQuickItem> from)
{
    QPointer<AppPageSection> self(this);
    QWindow* island = from ? from->window() : nullptr;
    std::optional<QString> chosen;
    if (isExport) {
        chosen = co_await DataPortability::exportData(island);
    } else {
        chosen = co_await DataPortability::importData(island);
    }
    if (!self || !m_view || !chosen)
        co_return;
    m_view->m_dataTransfer = Transfer{Transfer::Case::working, {}};
    Q_EMIT changed();
    Transfer outcome;
    try {
        if (isExport) {
            co_await DataPortability::exportArchive(*chosen);
        } else {
            co_await DataPortability::importArchive(*chosen);
        }
        outcome.state = isExport ? Transfer::Case::exported : Transfer::Case::imported;
    } catch (const AppError& error) {
        outcome.state = Transfer::Case::failed;
        outcome.failure = error.message();
    } catch (const std::exception& error) {
        outcome.state = Transfer::Case::failed;
        outcome.failure = QString::fromUtf8(error.what());
    }
    if (outcome.state == Transfer::Case::exported)
        revealFile(*chosen);
    // The page closed meanwhile: the next showing starts idle anyway.
    if (!self || !m_view)
        co_return;
    m_view->m_dataTransfer = outcome;
    Q_EMIT changed();
}

QCoro::Task<void> AppPageSection::transferFinished() const
{
    const Job transfer = m_transfer;
    if (transfer.isValid())
        co_await transfer.finished();
}

QString AppPageSection::transferLine() const
{
    if (!m_view)
        return {};
    const Localization& texts = Localization::shared();
    switch (m_view->m_dataTransfer.state) {
    case Transfer::Case::exported: return texts.string(QStringLiteral("settings.data.exported"));
    case Transfer::Case::imported: return texts.string(QStringLiteral("settings.data.imported"));
    case Transfer::Case::failed:
        return texts.format(QStringLiteral("settings.data.failed"), {m_view->m_dataTransfer.failure});
    case Transfer::Case::idle:
    case Transfer::Case::working: break;
    }
    return {};
}

void AppPageSection::toggleDevMeetingRecording()
{
    if (!m_view)
        return;
    m_view->m_devMeetingRecording = !m_view->m_devMeetingRecording;
    Q_EMIT changed();
    call(m_view->actions().devToggleMeetingRecording);
}

void AppPageSection::devTriggerApproval()
{
    if (m_view)
        call(m_view->actions().devTriggerApproval);
}

void AppPageSection::quit()
{
    if (m_view)
        call(m_view->actions().quit);
}

void AppPageSection::restartTour()
{
    if (m_view)
        call(m_view->actions().restartOnboarding);
}

void AppPageSection::showChecklist()
{
    if (m_view)
        call(m_view->actions().showChecklist);
}

QVariantList AppPageSection::usageRows() const
{
    if (!m_view)
        return {};
    const KeyMap keys = KeyMap::fromSettings(m_view->services().settings->defaults());
    const auto cap = [&keys](KeyRole role) { return KeyCaps::label(role, keys); };
    const QString plus = QStringLiteral(" + ");
    const Localization& texts = Localization::shared();
    const auto row = [&texts](const QString& key, const char* detail) {
        return QVariantMap{{QStringLiteral("key"), key},
                           {QStringLiteral("detail"), texts.string(QString::fromLatin1(detail))}};
    };
    return {
        row(cap(KeyRole::control) + plus + cap(KeyRole::option), "settings.usage.talk.detail"),
        row(cap(KeyRole::fn) + plus + cap(KeyRole::control), "settings.usage.dictate.detail"),
        row(cap(KeyRole::escape), "settings.usage.esc.detail"),
        row(texts.string(QStringLiteral("settings.usage.island.key")), "settings.usage.island.detail"),
    };
}

} // namespace vorlex
