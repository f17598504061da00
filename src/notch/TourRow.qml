import QtQuick
import Vorlex.Guides
import Vorlex.Notch

// The first-run tour's row of the page switch: a tour of its own for each showing, in the
// dark scheme, its height measured for the island's size rule. The tour's Skip and the
// hotkeys' Escape, which skips the whole tour, keep the user from being held by it.
Item {
    id: root
    objectName: "tourRow"

    required property NotchView view
    readonly property OnboardingView tour: root.view.makeOnboardingView(root)

    implicitHeight: page.implicitHeight
    onImplicitHeightChanged: root.view.storeCardHeight(NotchView.Page.onboarding, root.implicitHeight)
    Component.onCompleted: root.view.storeCardHeight(NotchView.Page.onboarding, root.implicitHeight)

    OnboardingPage {
        id: page
        width: root.width
        view: root.tour
    }
}
