#pragma once

#include "settings/SettingsView.h"
#include "settings/SettingsViewSource.h"
#include "state/AppState.h"
#include "support/ViewHarness.h"

#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickItem>

#include <gtest/gtest.h>

namespace vorlex::test {

// The settings page offscreen, 640 wide, and what its page tests ask of it by object name. The
// pictures are named "settings-<page>-<state>".
class SettingsPageViews : public ViewHarness {
public:
    explicit SettingsPageViews(QString page) : m_page(std::move(page)) {}

    using ViewHarness::click;

    // The page built anew over source, the old one gone first; null when it did not load.
    SettingsView* open(AppState& state, SettingsViewSource& source, int height)
    {
        unload();
        state.openSettings();
        QQuickItem* root = loadSource(
            QStringLiteral("import Vorlex.Settings\nSettingsPage { implicitHeight: %1 }\n").arg(height),
            {{QStringLiteral("source"), QVariant::fromValue(&source)}}, 640);
        if (!root)
            return nullptr;
        settle();
        return qvariant_cast<SettingsView*>(root->property("settings"));
    }
    bool shown(const char* name) const
    {
        QQuickItem* item = find(QString::fromLatin1(name));
        return item && item->isVisible() && item->opacity() > 0;
    }
    QString shownText(const char* name) const
    {
        QQuickItem* item = find(QString::fromLatin1(name));
        return item ? item->property("text").toString() : QStringLiteral("(none)");
    }
    void click(const char* name)
    {
        QQuickItem* item = find(QString::fromLatin1(name));
        ASSERT_NE(item, nullptr) << name;
        ViewHarness::click(item);
        settle();
    }
    void picture(const QString& state)
    {
        settle();
        checkGeometry(state);
        const QString name = QStringLiteral("settings-") + m_page + QLatin1Char('-') + state;
        savePng(qGuiApp->devicePixelRatio() > 1 ? name + QStringLiteral("@2x") : name);
    }

private:
    QString m_page;
};

} // namespace vorlex::test
