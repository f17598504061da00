/*
 * Builds the permission rows for the settings page from the view's permission snapshot and starts
 * a job for a pressed Grant. The table kRows ties it together: rows() walks it to make the list,
 * and grant() takes an index into that same list. Nothing is cached here, so a new snapshot or a
 * language change only emits changed() and the page reads rows() again. A grant runs as a
 * coroutine in m_grants, and its result comes back through permissionsChanged, not through grant()
 * itself.
 */
#include "settings/sections/PermissionsSection.h"

#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Permissions.h"
#include "settings/SettingsView.h"
#include "state/AppState.h"

namespace vorlex {

namespace {

struct RowInfo {
    PermissionsSection::Row row;
    const char* key;
    bool PermissionStatus::*flag;
    Permissions::SettingsPane pane;
};

// The order here is the order on the page, and grant() receives a position in it: 2 means speech.
// Reordering the entries moves the rows and the indexes together.
const RowInfo kRows[] = {
    {PermissionsSection::Row::accessibility, "settings.permission.accessibility", &PermissionStatus::accessibility,
     Permissions::SettingsPane::accessibility},
    {PermissionsSection::Row::microphone, "settings.permission.microphone", &PermissionStatus::microphone,
     Permissions::SettingsPane::microphone},
    {PermissionsSection::Row::speech, "settings.permission.speech", &PermissionStatus::speech,
     Permissions::SettingsPane::speechRecognition},
    {PermissionsSection::Row::screenRecording, "settings.permission.screen", &PermissionStatus::screenRecording,
     Permissions::SettingsPane::screenRecording},
};

} // namespace

PermissionsSection::PermissionsSection(SettingsView& view, QObject* parent) : QObject(parent), m_view(&view)
{
    connect(&Localization::shared(), &Localization::languageChanged, this, &PermissionsSection::changed);
    connect(&view.state(), &AppState::permissionsChanged, this, &PermissionsSection::changed);
}

QVariantList PermissionsSection::rows() const
{
    if (!m_view)
        return {};
    const PermissionStatus& status = m_view->state().permissions();
    const Localization& texts = Localization::shared();
    QVariantList rows;
    for (const RowInfo& info : kRows) {
        const QString key = QString::fromLatin1(info.key);
        const bool granted = status.*info.flag;
        rows.append(QVariantMap{
            {QStringLiteral("granted"), granted},
            {QStringLiteral("title"), texts.string(key)},
            {QStringLiteral("detail"), texts.string(key + QStringLiteral(".detail"))},
            {QStringLiteral("symbol"), granted ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle.fill")},
        });
    }
    return rows;
}

void PermissionsSection::grant(int row)
{
    // The index comes from QML, so it is checked against the table: with four rows, 0 to 3 pass,
    // while -1 and 4 are ignored.
    if (!m_view || row < 0 || row >= int(std::size(kRows)))
        return;
    // Finished jobs are dropped before the next is added, so that repeated presses don't make the
    // list grow.
    std::erase_if(m_grants, [](const Job& done) { return done.isFinished(); });
    const Row chosen = kRows[row].row;
    m_grants.push_back(Job::start([this, chosen](CancelToken) { return grantRow(chosen); }));
}

QCoro::Task<void> PermissionsSection::grantRow(Row row)
{
    // The desktop's accessibility support is a switch Vorlex may turn on itself; the answer is
    // read again with the next permission snapshot.
    if (row == Row::accessibility) {
        const bool enabled = co_await Permissions::requestAccessibility();
        if (!enabled)
            logInfo(QStringLiteral("Erişilebilirlik desteği açılamadı."));
    }
    // This also runs for accessibility, whether or not the request above succeeded.
    for (const RowInfo& info : kRows)
        if (info.row == row)
            Permissions::openSettingsPane(info.pane);
}

QCoro::Task<void> PermissionsSection::grantsFinished() const
{
    // A copy, because grant() may erase from or add to m_grants while this coroutine is suspended,
    // which would invalidate the loop's iterators. Grants started after this point are not waited
    // for.
    const std::vector<Job> grants = m_grants;
    for (const Job& job : grants)
        co_await job.finished();
}

} // namespace vorlex
