#include "agent/insertion/LiveTextInserter.h"

#include "agent/actions/ActionExecutor.h"
#include "agent/perception/AXPerception.h"
#include "foundation/AppSettings.h"
#include "foundation/CancelToken.h"
#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "foundation/Permissions.h"
#include "foundation/SettingsStore.h"
#include "platform/accessibility/AXNames.h"
#include "platform/accessibility/AccessibilityEnabler.h"
#include "platform/accessibility/AtspiBus.h"
#include "platform/accessibility/AtspiReader.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/input/InputSynthesizer.h"
#include "platform/windows/RunningApplication.h"
#include "platform/windows/WindowList.h"
#include "recall/clipboard/ClipboardWatcher.h"

#include <QtCore/QSet>

namespace vorlex {
namespace {

using namespace std::chrono_literals;

const QSet<QString> kWritableRoles{
    QStringLiteral("AXTextField"), QStringLiteral("AXTextArea"),        QStringLiteral("AXSearchField"),
    QStringLiteral("AXComboBox"),  QStringLiteral("AXSecureTextField"), QStringLiteral("AXWebArea"),
};
constexpr uint32_t kTerminal = 60;
constexpr int kShortValueLimit = 5000;
constexpr int kPasteChecks = 12;
// Shift, Control, Mod1 (Alt) and Mod4 (Super); Lock does not count.
constexpr uint32_t kHeldMask = 0x1 | 0x4 | 0x8 | 0x40;

QCoro::Task<std::optional<AtspiReader>> readerFor()
{
    const auto bus = co_await AtspiBus::connection(AXPerception::systemTimeout);
    if (!bus)
        co_return std::nullopt;
    co_return AtspiReader(*bus, AXPerception::systemTimeout);
}

struct Field {
    AtspiNode node;
    AXNames::RoleName names;
    bool editable = false;
};

QCoro::Task<std::optional<Field>> readField(AtspiReader& reader, AccessibleRef ref)
{
    auto node = co_await reader.basics(ref);
    if (!node)
        co_return std::nullopt;
    Field field{*node, AXNames::role(node->role, node->states), false};
    field.editable = node->offers("EditableText") && AXNames::has(node->states, AXNames::State::editable)
        && !AXNames::has(node->states, AXNames::State::readOnly);
    co_return field;
}

bool isSecure(const Field& field)
{
    // A password field maps to AXTextField with the secure subrole: test both, or a dictated
    // password would go on the clipboard unmarked.
    return field.names.role == QStringLiteral("AXSecureTextField")
        || field.names.subrole == QStringLiteral("AXSecureTextField");
}

// The field's whole text as it is, never a password field's.
QCoro::Task<std::optional<QString>> fieldStringValue(AtspiReader& reader, const Field& field)
{
    if (!field.node.offers("Text") || isSecure(field))
        co_return std::nullopt;
    co_return co_await reader.textRange(field.node.ref, 0, -1);
}

QCoro::Task<std::optional<QString>> shortFieldValue(AtspiReader& reader, AccessibleRef ref)
{
    const auto field = co_await readField(reader, ref);
    if (!field)
        co_return std::nullopt;
    auto value = co_await fieldStringValue(reader, *field);
    if (!value || value->size() >= kShortValueLimit)
        co_return std::nullopt;
    co_return value;
}

QString processName(qint64 pid)
{
    for (const WindowInfo& window : WindowList::frontToBack())
        if (window.pid == pid) {
            const RunningApplication app = RunningApplication::forWindow(window);
            if (!app.name.isEmpty())
                return app.name;
        }
    return QStringLiteral("?");
}

QCoro::Task<QString> describeTarget(AtspiReader& reader, AccessibleRef ref)
{
    const auto pid = co_await reader.processId(ref.service);
    const auto field = co_await readField(reader, ref);
    QStringList parts{pid ? processName(*pid) : QStringLiteral("?")};
    parts << (field ? field->names.role : QStringLiteral("rol yok"));
    if (field && !field->names.subrole.isEmpty())
        parts << field->names.subrole;
    co_return parts.join(QStringLiteral(" · "));
}

std::optional<RunningApplication> frontApplication()
{
    const auto active = WindowList::active();
    if (!active || active->pid <= 0)
        return std::nullopt;
    return RunningApplication::forWindow(*active);
}

QCoro::Task<void> sleepFor(Clock::Duration delay) { co_await Clock::shared().sleep(delay); }

} // namespace

void LiveTextInserter::reset()
{
    m_target.reset();
    m_origin = 0;
    m_written = 0;
    m_verified = false;
    m_valueBefore.reset();
    m_lastWritten.clear();
    m_lastUpdate = std::chrono::milliseconds::min();
    m_isActive = false;
    m_minimumInterval = 120ms;
}

void LiveTextInserter::deactivate()
{
    m_isActive = false;
    m_target.reset();
}

int LiveTextInserter::writtenCharacters() const { return int(m_lastWritten.toUcs4().size()); }

QCoro::Task<bool> LiveTextInserter::begin()
{
    reset();
    if (!AppSettings::shared().defaults().boolean(QStringLiteral("liveDictation")))
        co_return false;
    const bool trusted = co_await Permissions::accessibilityEnabled();
    if (!trusted)
        co_return false;
    const auto element = co_await TextInsertion::focusedWritableElement();
    if (!element)
        co_return false;
    auto reader = co_await readerFor();
    if (!reader)
        co_return false;
    const auto field = co_await readField(*reader, *element);
    if (!field || !field->editable || !field->node.offers("Text"))
        co_return false;
    const auto range = co_await reader->selection(*element);
    if (!range)
        co_return false;
    m_target = element;
    m_origin = range->first;
    m_written = 0;
    m_lastWritten.clear();
    m_valueBefore = co_await fieldStringValue(*reader, *field);
    m_isActive = true;
    const QString target = co_await describeTarget(*reader, *element);
    logInfo(QStringLiteral("Canlı dikte hedefi: %1, imleç %2.").arg(target).arg(m_origin));
    co_return true;
}

QCoro::Task<bool> LiveTextInserter::update(QString text)
{
    if (!m_target)
        co_return false;
    const AccessibleRef target = *m_target;
    const auto focused = co_await TextInsertion::focusedWritableElement();
    auto reader = co_await readerFor();
    if (!focused || *focused != target || !reader) {
        logInfo(QStringLiteral("Canlı dikte: odak değişti, yazma durduruldu."));
        if (reader)
            co_await retract();
        deactivate();
        co_return false;
    }
    if (m_written > 0) {
        const auto there = co_await reader->textRange(target, m_origin, m_origin + writtenCharacters());
        if (there && *there != m_lastWritten) {
            logInfo(QStringLiteral("Canlı dikte: yazdığımız bölge değişti (kullanıcı araya girdi) — tek seferlik "
                                   "yola dönülüyor, yazılan bırakılıyor."));
            deactivate();
            co_return false;
        }
    }
    const bool replaced = co_await reader->replaceText(target, m_origin, m_origin + writtenCharacters(), text);
    if (!replaced) {
        logInfo(QStringLiteral("Canlı dikte: alan yazmayı kabul etmedi, tek seferlik yola dönülüyor."));
        co_await retract();
        deactivate();
        co_return false;
    }
    m_written = int(text.size());
    m_lastWritten = text;
    if (!m_verified) {
        const bool shown = co_await verifyWrite(text);
        if (!shown) {
            const QString described = co_await describeTarget(*reader, target);
            logError(QStringLiteral("Canlı dikte: alan yazmayı kabul etti ama metin alanda görünmüyor (%1) — tek "
                                    "seferlik yola dönülüyor.")
                         .arg(described));
            co_await retract();
            deactivate();
            co_return false;
        }
        m_verified = true;
    }
    const int caret = m_origin + writtenCharacters();
    co_await reader->setSelection(target, caret, caret);
    co_return true;
}

QCoro::Task<bool> LiveTextInserter::verifyWrite(QString text)
{
    if (text.isEmpty() || !m_target)
        co_return true;
    auto reader = co_await readerFor();
    std::optional<QString> value;
    if (reader)
        if (const auto field = co_await readField(*reader, *m_target))
            value = co_await fieldStringValue(*reader, *field);
    if (!value) {
        logInfo(QStringLiteral("Canlı dikte: alan değerini yayınlamıyor, yazma doğrulanamadı."));
        co_return true;
    }
    if (!m_valueBefore)
        co_return true;
    co_return *value != *m_valueBefore;
}

QCoro::Task<void> LiveTextInserter::retract()
{
    if (m_written < 1 || !m_target)
        co_return;
    auto reader = co_await readerFor();
    bool removed = false;
    if (reader)
        removed = co_await reader->replaceText(*m_target, m_origin, m_origin + writtenCharacters(), QString());
    if (!removed) {
        logError(QStringLiteral("Canlı dikte: yazılan metin geri alınamadı, alanda kalmış olabilir."));
        co_return;
    }
    m_written = 0;
    m_lastWritten.clear();
}

namespace TextInsertion {

QCoro::Task<std::optional<AccessibleRef>> focusedWritableElement()
{
    AXPerception perception;
    const auto focused = co_await perception.focusedElement();
    if (!focused)
        co_return std::nullopt;
    auto reader = co_await readerFor();
    if (!reader)
        co_return std::nullopt;
    const auto field = co_await readField(*reader, *focused);
    if (!field)
        co_return std::nullopt;
    if (field->editable || kWritableRoles.contains(field->names.role) || kWritableRoles.contains(field->names.subrole))
        co_return focused;
    co_return std::nullopt;
}

QCoro::Task<std::optional<AccessibleRef>> focusedWritableElementWaitingForTree()
{
    if (auto found = co_await focusedWritableElement())
        co_return found;
    const auto app = frontApplication();
    if (!app || (!AccessibilityEnabler::needsManualAccessibility(*app) && !AccessibilityEnabler::isGeckoApp(*app)))
        co_return std::nullopt;
    enableAccessibilityTree(*app);
    const Clock::Duration start = Clock::sharedMonotonic();
    while (Clock::sharedMonotonic() - start < 3s) {
        try {
            co_await Clock::shared().sleep(150ms);
        } catch (const CancelledError&) {
            co_return std::nullopt;
        }
        if (auto found = co_await focusedWritableElement()) {
            logInfo(QStringLiteral("Tarayıcı erişilebilirlik ağacı %1 ms sonra hazır oldu.")
                        .arg((Clock::sharedMonotonic() - start).count()));
            co_return found;
        }
    }
    logInfo(QStringLiteral("Tarayıcı erişilebilirlik ağacı 3 sn içinde kurulmadı: %1")
                .arg(app->name.isEmpty() ? QStringLiteral("?") : app->name));
    co_return std::nullopt;
}

QCoro::Task<bool> focusedFieldIsSecure()
{
    const auto element = co_await focusedWritableElement();
    if (!element)
        co_return false;
    auto reader = co_await readerFor();
    if (!reader)
        co_return false;
    const auto field = co_await readField(*reader, *element);
    co_return field && isSecure(*field);
}

QCoro::Task<void> copyTextToClipboard(QString text)
{
    const bool secure = co_await focusedFieldIsSecure();
    Clipboard& clipboard = Clipboard::shared();
    clipboard.clear();
    if (secure)
        clipboard.setConcealedText(text);
    else
        clipboard.setText(text);
}

QCoro::Task<void> waitForModifierRelease()
{
    InputSynthesizer* input = InputSynthesizer::shared();
    if (!input)
        co_return;
    for (int sleeps = 0; sleeps < 25 && (input->heldModifiers() & kHeldMask); ++sleeps) {
        try {
            co_await Clock::shared().sleep(20ms);
        } catch (const CancelledError&) {
        }
    }
}

namespace {

QCoro::Task<void> pasteIntoField(QString text, AccessibleRef element)
{
    Clipboard& clipboard = Clipboard::shared();
    const std::optional<Clipboard::Snapshot> saved = clipboard.save();
    auto reader = co_await readerFor();
    std::optional<QString> before;
    bool terminal = false;
    if (reader) {
        before = co_await shortFieldValue(*reader, element);
        if (const auto node = co_await reader->basics(element))
            terminal = node->role == kTerminal;
    }
    clipboard.clear();
    clipboard.setText(text);
    ClipboardWatcher::ignoreNextChange();
    const int noted = clipboard.changeCount();
    co_await sleepFor(60ms);
    co_await ActionExecutor::postKey(ActionExecutor::pasteCombo(terminal));
    for (int check = 0; check < kPasteChecks; ++check) {
        co_await sleepFor(20ms);
        if (clipboard.changeCount() != noted)
            break;
        std::optional<QString> now;
        if (reader)
            now = co_await shortFieldValue(*reader, element);
        if (now ? (!before || *now != *before) : before.has_value())
            break;
    }
    if (clipboard.changeCount() == noted) {
        clipboard.restore(saved.value_or(Clipboard::Snapshot{}));
        ClipboardWatcher::ignoreNextChange();
    } else {
        logInfo(QStringLiteral("Dikte panosu geri yüklenmedi: kullanıcı bu arada kopyaladı, korunuyor."));
    }
}

} // namespace

QCoro::Task<std::optional<QString>> insertTextIntoFocusedField(QString text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        co_return QStringLiteral("The text to type is empty.");
    co_await waitForModifierRelease();
    const bool trusted = co_await Permissions::accessibilityEnabled();
    if (!trusted) {
        co_await copyTextToClipboard(trimmed);
        co_return QStringLiteral("No accessibility permission — the text was copied to the clipboard.");
    }
    const auto element = co_await focusedWritableElementWaitingForTree();
    if (!element) {
        co_await copyTextToClipboard(trimmed);
        co_return QStringLiteral("No writable field has focus — the text was copied to the clipboard.");
    }
    auto reader = co_await readerFor();
    std::optional<QString> before;
    if (reader)
        before = co_await shortFieldValue(*reader, *element);
    co_await pasteIntoField(trimmed, *element);
    std::optional<QString> after;
    if (reader)
        after = co_await shortFieldValue(*reader, *element);
    if (before && after && *before == *after) {
        co_await copyTextToClipboard(trimmed);
        co_return QStringLiteral("The focused field did not accept the text — it was copied to the clipboard.");
    }
    co_return std::nullopt;
}

QCoro::Task<void> pasteClipboardIntoFrontmostApp()
{
    co_await waitForModifierRelease();
    const auto app = frontApplication();
    logInfo(QStringLiteral("Pano yapıştırılıyor → %1").arg(app && !app->name.isEmpty() ? app->name : QStringLiteral("?")));
    co_await ActionExecutor::postKey(ActionExecutor::pasteCombo(false));
}

} // namespace TextInsertion
} // namespace vorlex
