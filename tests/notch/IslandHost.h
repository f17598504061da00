#pragma once

#include <QtCore/QString>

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

} // namespace vorlex::test
