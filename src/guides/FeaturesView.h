#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

class AppState;
class SettingsStore;

// The features page's model: the two catalogues, which cards are open (kept in the state for
// the run, never stored) and the card looks. Texts are given as keys, looked up as they are
// drawn; a card's rows are made only while it is open, with the key caps of the hotkey
// settings of the moment.
class FeaturesView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the island with the state.")
    Q_PROPERTY(QVariantList coreSections READ coreSections CONSTANT)
    Q_PROPERTY(QVariantList extraSections READ extraSections CONSTANT)
    Q_PROPERTY(QStringList expanded READ expanded NOTIFY expandedChanged)

public:
    FeaturesView(AppState& state, const SettingsStore& settings, QObject* parent = nullptr);

    static QVariantList coreSections();
    static QVariantList extraSections();
    QStringList expanded() const;

    // Opens a closed card, closes an open one: one write of the open set.
    Q_INVOKABLE void toggle(const QString& sectionID);
    // The features of a section, each {id, titleKey, bodyKey, caps}.
    Q_INVOKABLE QVariantList items(const QString& sectionID) const;

    // An open or hovered card is brighter; the chevron follows the pointer alone.
    Q_INVOKABLE static QColor cardFill(bool bright);
    Q_INVOKABLE static QColor cardBorder(bool bright);
    Q_INVOKABLE static QColor badgeFill(bool bright);
    Q_INVOKABLE static qreal chevronOpacity(bool hovering) { return hovering ? 0.75 : 0.4; }

Q_SIGNALS:
    void expandedChanged();

private:
    AppState& m_state;
    const SettingsStore& m_settings;
};

} // namespace vorlex
