#pragma once

#include "support/ViewHarness.h"

#include <QtCore/QString>
#include <QtGui/QGuiApplication>

namespace vorlex::test {

// The island on a grey desk, sized to the island and a margin below it, for the view tests.
inline QString islandHostQml()
{
    return QStringLiteral(R"(
import QtQuick
import Vorlex.Notch

Rectangle {
    id: root
    required property NotchView view
    color: "#59606e"
    implicitHeight: root.view.islandSize.height + 24
    Island { anchors.fill: parent; view: root.view }
}
)");
}

// Saves the island's state as island-<name>.png, with @2x on a doubled screen.
inline QString saveIslandPng(ViewHarness& views, const QString& name)
{
    const QString scale = qGuiApp->devicePixelRatio() > 1 ? QStringLiteral("@2x") : QString();
    return views.savePng(QStringLiteral("island-") + name + scale);
}

} // namespace vorlex::test
