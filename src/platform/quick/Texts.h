#pragma once

#include <QtCore/QObject>
#include <QtCore/QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

class Localization;

// The interface texts for QML. A binding passes `language` along with the key, so it is
// evaluated again when the interface language changes.
class Texts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString language READ language NOTIFY languageChanged)
    Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY languageChanged)

public:
    explicit Texts(QObject* parent = nullptr);

    QString language() const;
    // The island mirrors its layout for Arabic.
    bool rightToLeft() const { return isRightToLeft(); }
    static bool isRightToLeft();

    Q_INVOKABLE QString string(const QString& key, const QString& language) const;

Q_SIGNALS:
    void languageChanged();

private:
    Localization& m_localization;
};

} // namespace vorlex
