pragma ComponentBehavior: Bound
import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Settings

// The chosen category's sections. Opening the settings builds only the page in view; once its
// frames are drawn the other categories' pages are made in the background, a slice after each
// frame, so a later visit only shows one; a page chosen before that is made at once. A page is
// kept, hidden, while another is shown: going back to it costs a frame of drawing, not a page
// of items and text laid out again. All of them go with the settings page.
Column {
    id: root
    objectName: "settingsSections"

    required property SettingsView settings
    // False until the page's first frame is drawn.
    property bool shown: true
    // True once the first page's frames are drawn, when the engine makes pages in the background.
    readonly property bool ahead: root.shown && later.complete && Incubation.inBackground()

    spacing: 10

    // A category's page. The chosen one is made at once, as its first frame shows it: one being
    // made in the background is started again, since finishing it would make its parts below
    // the fold in this frame too. By its file: a bound component cannot be made by a Loader;
    // the view goes in first, as the page requires it. Made in the background, a page comes
    // in pieces: an incubation step cannot stop inside one object's making, and a page's whole
    // tree of items would be one step, so each card and each heavy row of one is a repeater's
    // item of its own, made a step at a time. The page is ready, and shown, once they all are.
    component Page: Loader {
        id: page
        required property int category
        required property string file
        readonly property bool chosen: root.settings.category === page.category

        function make(): void {
            if (page.chosen && page.status !== Loader.Ready) {
                page.source = "";
                page.asynchronous = false;
                Incubation.spareNextFrame();
            } else if (page.chosen || page.status !== Loader.Null || !root.ahead) {
                return;
            } else {
                page.asynchronous = true;
            }
            page.setSource(page.file, {settings: root.settings, width: root.width});
        }

        width: root.width
        visible: page.chosen
        // Not on the choice itself: the page must be in view as it is made, which its
        // parts below the fold see.
        onVisibleChanged: if (root.shown) page.make()
        Connections {
            target: root
            function onShownChanged() { page.make(); }
            function onAheadChanged() { page.make(); }
        }
    }

    // The opened page's own parts below the fold come in its first frames; the others wait for them.
    FrameStages {
        id: later
        objectName: "pagesAhead"
        count: 5
    }

    Connections {
        target: root.settings
        function onCategoryChanged() {
            // A field of the page going out of view would keep the keys.
            for (let item = root.Window.activeFocusItem; item; item = item.parent) {
                if (item === root) {
                    root.Window.activeFocusItem.focus = false;
                    break;
                }
            }
        }
    }

    Page { category: 0; file: "sections/AIPage.qml" }
    Page { category: 1; file: "sections/PersonalizationPage.qml" }
    Page { category: 3; file: "sections/VoicePage.qml" }
    Page { category: 2; file: "sections/LanguagesPage.qml" }
    Page { category: 5; file: "sections/MeetingsPage.qml" }
    Page { category: 6; file: "sections/ActivityPage.qml" }
    Page { category: 4; file: "sections/DictationPage.qml" }
    Page { category: 7; file: "sections/PermissionsPage.qml" }
    Page { category: 8; file: "sections/SupportPage.qml" }
    Page { category: 9; file: "sections/AppPage.qml" }
}
