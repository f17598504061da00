#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

// Every decision of the settings controls' looks: the text field's height, fill and four
// borders, the card, the voice orb's colours and the shared colour of unsaved values. The QML
// files of the controls only lay these out.
class SettingsControlsLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor unsavedTint READ unsavedTint CONSTANT)
    Q_PROPERTY(QColor cardFill READ cardFill CONSTANT)
    Q_PROPERTY(QColor cardStroke READ cardStroke CONSTANT)

public:
    using QObject::QObject;

    // Marks unsaved or changed values throughout the settings page.
    static QColor unsavedTint() { return QColor::fromRgbF(1.0f, 0.72f, 0.3f); }
    static QColor cardFill() { return QColor::fromRgbF(0.16f, 0.16f, 0.16f); }
    static QColor cardStroke() { return QColor::fromRgbF(1, 1, 1, 0.1f); }

    // The text's line: ceil(font × 1.35), so 11.5 gives 16 and 11 gives 15.
    Q_INVOKABLE static int fieldHeight(qreal font);
    Q_INVOKABLE static QColor fieldFill(bool editing);
    Q_INVOKABLE static QColor fieldBorder(bool dirty, bool editing);
    // The text a field with that limit holds: its first limit user-perceived characters; a
    // negative limit is none.
    Q_INVOKABLE static QString limited(const QString& text, int limit);

    // The orb's hue from its seed, 0 up to (not including) 1, the same in every run.
    Q_INVOKABLE static qreal orbHue(const QString& seed);
    Q_INVOKABLE static QColor orbTop(const QString& seed, bool isAutomatic);
    Q_INVOKABLE static QColor orbBottom(const QString& seed, bool isAutomatic);
};

} // namespace vorlex
