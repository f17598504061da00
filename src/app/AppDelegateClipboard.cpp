// The clipboard history's keys, typing mode, the tour's held keys, and the hotkey wiring with
// the two filters of keys the application claims.
#include "app/AppDelegate.h"

#include "agent/insertion/LiveTextInserter.h"
#include "app/HotkeyMonitor.h"
#include "metrics/Metrics.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "notch/NotchController.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/keyboard/KeyMap.h"
#include "recall/clipboard/ClipboardItem.h"
#include "recall/clipboard/ClipboardStore.h"
#include "recall/clipboard/ClipboardWatcher.h"
#include "state/AppState.h"

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QUrl>

namespace vorlex {
namespace {

void closeClipboardPage(AppState& state)
{
    state.setClipboardOpen(false);
    state.setPinned(false);
}

} // namespace

void AppDelegate::openClipboardHistory()
{
    if (versionBlocked()) {
        refuseBlockedRequest();
        return;
    }
    if (state->clipboardOpen()) {
        closeClipboardPage(*state);
        return;
    }
    logInfo(QStringLiteral("Pano geçmişi açılıyor (%1 satır).").arg(clipboardStore->items().size()));
    state->openClipboard();
    if (notch)
        notch->showPanel();
}

bool AppDelegate::handleClipboardKey(HotkeyMonitor::ClipboardKey key)
{
    if (!state->clipboardOpen())
        return false;
    const int count = int(clipboardStore->items().size());
    const int selection = state->clipboardSelection();
    switch (key) {
    case HotkeyMonitor::ClipboardKey::up: state->setClipboardSelection(std::max(selection - 1, 0)); break;
    case HotkeyMonitor::ClipboardKey::down:
        state->setClipboardSelection(std::min(selection + 1, std::max(count - 1, 0)));
        break;
    case HotkeyMonitor::ClipboardKey::confirm:
        if (selection >= 0 && selection < count)
            pasteClipboardItem(clipboardStore->items()[size_t(selection)].id);
        break;
    case HotkeyMonitor::ClipboardKey::close: closeClipboardPage(*state); break;
    }
    return true;
}

bool AppDelegate::pasteClipboardItem(const QUuid& id)
{
    const std::optional<ClipboardItem> item = clipboardStore->item(id);
    if (!item)
        return false;
    closeClipboardPage(*state);
    if (!writeClipboardItem(*item)) {
        state->showFailure(Localization::shared().string(QStringLiteral("clipboard.error.write")));
        return false;
    }
    clipboardStore->moveToTop(id);
    Metrics::shared().increment(Metrics::Counter::runs, QStringLiteral("clipboard"));
    // The key handler returns at once, so the monitor can swallow the key before the paste.
    Job::start([](CancelToken) -> QCoro::Task<void> {
        try {
            co_await TextInsertion::pasteClipboardIntoFrontmostApp();
        } catch (const std::exception& error) {
            logError(QStringLiteral("Pano yapıştırılamadı: %1").arg(QString::fromUtf8(error.what())));
        }
    });
    return true;
}

bool AppDelegate::writeClipboardItem(const ClipboardItem& item)
{
    Clipboard& clipboard = Clipboard::shared();
    // What the user has copied stays until there is something to put in its place.
    bool written = false;
    switch (item.kind) {
    case ClipboardItem::Kind::text:
        if (item.text) {
            clipboard.clear();
            clipboard.setText(*item.text);
            written = true;
        }
        break;
    case ClipboardItem::Kind::image:
        // A name with a folder in it is no entry of the history's own folder.
        if (item.imageFile && !item.imageFile->contains(QLatin1Char('/'))) {
            QFile file(ClipboardItem::folder() + QLatin1Char('/') + *item.imageFile);
            // An unreadable or empty file is no picture to paste.
            const QByteArray png = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            if (!png.isEmpty() && file.error() == QFile::NoError) {
                clipboard.clear();
                clipboard.restore(Clipboard::Snapshot{{{QStringLiteral("image/png"), png}}});
                written = true;
            }
        }
        break;
    case ClipboardItem::Kind::file: {
        QByteArray uris;
        for (const QString& path : item.text.value_or(QString()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            uris += QUrl::fromLocalFile(path).toEncoded() + "\r\n";
        if (!uris.isEmpty()) {
            clipboard.clear();
            clipboard.restore(Clipboard::Snapshot{{{QStringLiteral("text/uri-list"), uris}}});
            written = true;
        }
        break;
    }
    }
    if (written)
        ClipboardWatcher::ignoreNextChange();
    return written;
}

void AppDelegate::toggleTypingMode()
{
    if (state->chatOpen()) {
        state->setChatOpen(false);
        state->setPinned(false);
        state->setChatHistoryOpen(false);
        state->setRestorePanel(AppState::RestorePanel::menu);
        return;
    }
    openTypingMode();
}

void AppDelegate::mirrorModifierFlags(uint32_t flags)
{
    if (!state->onboardingStep())
        return;
    const HeldModifiers held{(flags & KeyMap::control) != 0, (flags & KeyMap::option) != 0, (flags & KeyMap::fn) != 0};
    if (held != state->onboardingHeldModifiers())
        state->setOnboardingHeldModifiers(held);
}

void AppDelegate::syncConfirmFilter()
{
    if (!hotkey)
        return;
    const HotkeyMonitor::FilterNeeds needs = hotkey->needs();
    const bool locked = listeningLocked || dictationLocked;
    if (locked && !needs.testFlag(HotkeyMonitor::FilterNeed::confirm))
        hotkey->setNeeds(needs | HotkeyMonitor::FilterNeed::confirm);
    else if (!locked && needs.testFlag(HotkeyMonitor::FilterNeed::confirm))
        hotkey->setNeeds(needs & ~HotkeyMonitor::FilterNeeds(HotkeyMonitor::FilterNeed::confirm));
}

void AppDelegate::syncClipboardKeysFilter()
{
    if (!hotkey)
        return;
    const HotkeyMonitor::FilterNeeds needs = hotkey->needs();
    const bool open = state->clipboardOpen();
    if (open != needs.testFlag(HotkeyMonitor::FilterNeed::clipboardKeys))
        hotkey->setNeeds(open ? needs | HotkeyMonitor::FilterNeed::clipboardKeys
                              : needs & ~HotkeyMonitor::FilterNeeds(HotkeyMonitor::FilterNeed::clipboardKeys));
}

void AppDelegate::startHotkeys()
{
    hotkey = std::make_unique<HotkeyMonitor>();
    HotkeyMonitor& monitor = *hotkey;
    const QPointer<AppDelegate> self(this);
    monitor.onEngage = [self] {
        if (self)
            self->talkPressed();
    };
    monitor.onRelease = [self](bool tap) {
        if (self)
            self->talkReleased(tap);
    };
    monitor.onDictateEngage = [self] {
        if (self)
            self->startDictation();
    };
    monitor.onDictateRelease = [self](bool tap) {
        if (self)
            self->dictationReleased(tap);
    };
    monitor.onCancel = [self] {
        if (self)
            self->cancelEverything();
    };
    monitor.onConfirm = [self] {
        if (self)
            self->confirmLocked();
    };
    monitor.onClipboard = [self] {
        if (self)
            self->openClipboardHistory();
    };
    monitor.onClipboardKey = [self](HotkeyMonitor::ClipboardKey key) { return self && self->handleClipboardKey(key); };
    monitor.onDoubleTapControl = [self] {
        if (self)
            self->toggleTypingMode();
    };
    monitor.onFlagsChanged = [self](uint32_t flags) {
        if (self)
            self->mirrorModifierFlags(flags);
    };
    monitor.start(state->permissions().accessibility);
}

void AppDelegate::restartHotkeys(bool trusted)
{
    if (!hotkey)
        return;
    hotkey->start(trusted);
    // A start forgets the claimed keys; a locked session must still end with Return and an
    // open clipboard page keep its keys.
    syncConfirmFilter();
    syncClipboardKeysFilter();
}

} // namespace vorlex
