import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Recall

// A caption of the memory page: the caption size in the secondary colour, wrapped onto as many
// lines as it needs across the width it is given.
UiText {
    size: 10.5
    color: MemoryLook.caption
    wrapMode: Text.Wrap
}
