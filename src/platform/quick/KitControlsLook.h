#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QVariant>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

// The decisions behind the kit's standard controls on the dark island: push buttons in two
// sizes (default, tinted or destructive), the pop-up picker, the progress bar, the busy
// indicator, the disclosure group and the link. The QML files of the controls lay these out.
class KitControlsLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor linkColour READ linkColour CONSTANT)
    Q_PROPERTY(QColor menuFill READ menuFill CONSTANT)
    Q_PROPERTY(int spokes READ spokes CONSTANT)

public:
    using QObject::QObject;

    // The two control sizes: small, else regular.
    Q_INVOKABLE static qreal controlHeight(bool small) { return small ? 20 : 24; }
    Q_INVOKABLE static qreal fontSize(bool small) { return small ? 11 : 12.5; }
    Q_INVOKABLE static qreal padding(bool small) { return small ? 8 : 11; }
    // A push button's face: the default's is a light grey over the panel, a tinted one (a
    // valid tint) takes the tint; hover and press brighten it.
    Q_INVOKABLE static QColor buttonFill(const QColor& tint, bool hovered, bool pressed);
    // Dark on a tinted face; red for a destructive action; else white.
    Q_INVOKABLE static QColor buttonTitle(const QColor& tint, bool destructive);
    // Disabled controls are dimmed and take no presses.
    Q_INVOKABLE static qreal enabledOpacity(bool enabled) { return enabled ? 1 : 0.4; }

    // The option whose value equals value, or -1; its title, or empty.
    Q_INVOKABLE static int optionIndex(const QVariantList& options, const QVariant& value);
    Q_INVOKABLE static QString optionTitle(const QVariantList& options, const QVariant& value);

    // The filled share of a progress bar, kept within 0 and 1 (not a number fills nothing).
    Q_INVOKABLE static qreal progressFraction(qreal value);
    // The opacity of spoke index while step leads the turn: the leading spoke is full, the
    // ones behind it fade.
    Q_INVOKABLE static qreal spokeOpacity(int index, int step);
    // The busy indicator's side.
    Q_INVOKABLE static qreal busySide(bool small) { return small ? 14 : 20; }
    static int spokes() { return 8; }

    Q_INVOKABLE static qreal disclosureRotation(bool expanded) { return expanded ? 90 : 0; }

    // Opens an address in the desktop's handler: only web and mail addresses, so a link built
    // from outside text can never start a program or open a local file. False when refused.
    Q_INVOKABLE static bool openLink(const QUrl& url);
    static bool isOpenable(const QUrl& url);

    static QColor linkColour() { return QColor::fromRgb(100, 170, 255); }
    static QColor menuFill() { return QColor::fromRgbF(0.2f, 0.2f, 0.2f); }
};

} // namespace vorlex
