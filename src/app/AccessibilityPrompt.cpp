#include "app/AccessibilityPrompt.h"

#include "app/portability/DataPortability.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Permissions.h"
#include "foundation/SettingsStore.h"

#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace vorlex::AccessibilityPrompt {
namespace {

const QString kDeclinedKey = QStringLiteral("accessibilityPromptDeclined");

} // namespace

bool declined(const SettingsStore& settings) { return settings.boolean(kDeclinedKey); }

void forgetDecline(SettingsStore& settings) { settings.remove(kDeclinedKey); }

QCoro::Task<void> run(SettingsStore& settings, QWindow* islandPanel, CancelToken token)
{
    if (declined(settings)) {
        logInfo(QStringLiteral("Erişilebilirlik desteği sorulmadı: kullanıcı hayır demişti; izin çipinden yeniden "
                               "istenebilir."));
        co_return;
    }
    const Localization& texts = Localization::shared();
    QMessageBox box;
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(QStringLiteral("Vorlex"));
    box.setTextFormat(Qt::PlainText);
    box.setText(texts.string(QStringLiteral("permissions.accessibility.prompt.title")));
    box.setInformativeText(texts.string(QStringLiteral("permissions.accessibility.prompt.text")));
    QPushButton* allow = box.addButton(texts.string(QStringLiteral("permissions.accessibility.prompt.allow")),
                                       QMessageBox::AcceptRole);
    box.addButton(texts.string(QStringLiteral("permissions.accessibility.prompt.deny")), QMessageBox::RejectRole);
    box.setDefaultButton(allow);
    // A quit closes the question; the box lives in this frame, so the callback ends before it.
    const CancelRegistration closeOnCancel = token.onCancel([&box] { box.done(QMessageBox::Cancel); });
    co_await DataPortability::presentPanel(box, islandPanel, false);
    if (token.isCancelled())
        co_return;
    if (box.clickedButton() == allow) {
        const bool enabled = co_await Permissions::requestAccessibility();
        logInfo(enabled ? QStringLiteral("Erişilebilirlik desteği kullanıcının onayıyla açıldı.")
                        : QStringLiteral("Erişilebilirlik desteği açılamadı: masaüstünün erişilebilirlik veri yolu "
                                         "yanıt vermiyor."));
        co_return;
    }
    // "Not now", Escape or the window's close: a no.
    settings.set(kDeclinedKey, JSONValue(true));
    logInfo(QStringLiteral("Erişilebilirlik desteği açılmadı: kullanıcı hayır dedi; izin çipinden istenene kadar "
                           "sorulmayacak."));
}

} // namespace vorlex::AccessibilityPrompt
