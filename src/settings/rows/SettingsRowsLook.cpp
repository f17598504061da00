#include "settings/rows/SettingsRowsLook.h"

#include "foundation/Graphemes.h"
#include "foundation/Localization.h"
#include "settings/controls/SettingsControlsLook.h"

#include <QtGui/QFont>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

namespace vorlex {

namespace {

QColor white(qreal opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }

} // namespace

bool SettingsRowsLook::isSelected(const QVariant& selection, const QVariant& value)
{
    return selection.isValid() && selection == value;
}

bool SettingsRowsLook::selectChoice(const QVariant& selection, const QVariant& value)
{
    return !isSelected(selection, value);
}

QString SettingsRowsLook::radioSymbol(bool selected)
{
    return selected ? QStringLiteral("largecircle.fill.circle") : QStringLiteral("circle");
}

QColor SettingsRowsLook::cardFill(bool selected) { return white(selected ? 0.11 : 0.04); }

QColor SettingsRowsLook::cardStroke(bool selected) { return white(selected ? 0.22 : 0.08); }

QColor SettingsRowsLook::chipFill(bool selected) { return white(selected ? 0.16 : 0.05); }

QColor SettingsRowsLook::chipStroke(bool selected) { return white(selected ? 0.24 : 0.09); }

int SettingsRowsLook::titleWeight(bool selected) { return selected ? QFont::Medium : QFont::Normal; }

QString SettingsRowsLook::chipHelp(const QString& title, const QVariant& detail)
{
    const QString text = detail.toString();
    return text.isEmpty() ? title : text;
}

QColor SettingsRowsLook::saveTint(bool dirty) { return dirty ? SettingsControlsLook::unsavedTint() : QColor(); }

QString SettingsRowsLook::saveTitle(const QString&) { return Localization::shared().string(QStringLiteral("common.save")); }

void SettingsRowsLook::endEditing(QQuickWindow* window)
{
    if (!window)
        return;
    if (QQuickItem* focused = window->activeFocusItem(); focused && focused != window->contentItem())
        focused->setFocus(false, Qt::OtherFocusReason);
}

QString SettingsRowsLook::limitedText(const QString& text, int limit)
{
    // No more code units than the limit: no more characters either, and typing in a long
    // editor does not count it all at every key.
    if (text.size() <= limit)
        return text;
    return SettingsControlsLook::limited(text, limit);
}

QColor SettingsRowsLook::editorBorder(bool dirty)
{
    if (!dirty)
        return white(0.11);
    QColor tint = SettingsControlsLook::unsavedTint();
    tint.setAlphaF(0.6f);
    return tint;
}

QString SettingsRowsLook::counterText(const QString& text, int limit, const QString&)
{
    // Only a text near the limit is counted: a short one cannot show the counter.
    if (text.size() <= limit - 200)
        return {};
    const qsizetype count = Graphemes::count(text);
    if (count <= limit - 200)
        return {};
    return Localization::shared().format(QStringLiteral("settings.editor.counter"),
                                         {QVariant::fromValue(qlonglong(count)), QVariant::fromValue(qlonglong(limit))});
}

QColor SettingsRowsLook::noticeColour() { return QColor::fromRgb(255, 159, 10); }

} // namespace vorlex
