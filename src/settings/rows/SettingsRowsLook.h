#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickWindow>

namespace vorlex {

// Every decision of the settings rows: whether a choice is the selected one and what choosing
// it does, the looks of cards and chips by selection, the dimming of a disabled list, the save
// button's tint, the editor's border, cut and counter. The rows keep no state of their own: the
// QML files only lay these out over the caller's values.
class SettingsRowsLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor noticeColour READ noticeColour CONSTANT)
    Q_PROPERTY(QColor keyCapFill READ keyCapFill CONSTANT)

public:
    using QObject::QObject;

    // A choice is selected when the caller's value equals its value.
    Q_INVOKABLE static bool isSelected(const QVariant& selection, const QVariant& value);
    // Whether a press on a choice writes the caller's value and then runs the list's action:
    // not on the selected one, which changes nothing.
    Q_INVOKABLE static bool selectChoice(const QVariant& selection, const QVariant& value);
    // A disabled list is drawn at 0.45 and ignores presses.
    Q_INVOKABLE static qreal listOpacity(bool disabled) { return disabled ? 0.45 : 1; }

    Q_INVOKABLE static QString radioSymbol(bool selected);
    Q_INVOKABLE static qreal radioOpacity(bool selected) { return selected ? 0.95 : 0.35; }
    Q_INVOKABLE static qreal cardTitleOpacity(bool selected) { return selected ? 0.98 : 0.8; }
    Q_INVOKABLE static QColor cardFill(bool selected);
    Q_INVOKABLE static QColor cardStroke(bool selected);
    Q_INVOKABLE static qreal chipTitleOpacity(bool selected) { return selected ? 0.98 : 0.6; }
    Q_INVOKABLE static QColor chipFill(bool selected);
    Q_INVOKABLE static QColor chipStroke(bool selected);
    // Medium when selected, else regular.
    Q_INVOKABLE static int titleWeight(bool selected);
    // A chip's tooltip: its detail, else its title.
    Q_INVOKABLE static QString chipHelp(const QString& title, const QVariant& detail);

    // The save button: tinted while the row is dirty (an invalid colour is the default tint),
    // enabled only while it is dirty and not disabled.
    Q_INVOKABLE static QColor saveTint(bool dirty);
    Q_INVOKABLE static bool saveEnabled(bool dirty, bool disabled) { return dirty && !disabled; }
    Q_INVOKABLE static QString saveTitle(const QString& language = {});
    // The save button's step after the save action: the window's field loses its focus.
    Q_INVOKABLE static void endEditing(QQuickWindow* window);

    // The editor's text after a write: its first limit user-perceived characters.
    Q_INVOKABLE static QString limitedText(const QString& text, int limit);
    Q_INVOKABLE static QColor editorBorder(bool dirty);
    // Shown once the count passes limit − 200, as "count/limit" in the interface language's
    // digits; empty while hidden.
    Q_INVOKABLE static QString counterText(const QString& text, int limit, const QString& language = {});

    static QColor noticeColour();
    static QColor keyCapFill() { return QColor::fromRgbF(1, 1, 1, 0.12f); }
};

} // namespace vorlex
