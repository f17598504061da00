import QtQuick
import Qt5Compat.GraphicalEffects

// A drop shadow in a file of its own, loaded by the views that show one the first time they
// do: the effects module and the shader compiler its blur runs at creation load with it, not
// with the island.
DropShadow {}
