#pragma once

class QQmlEngine;

namespace vorlex {

// Prepares a QML engine for the program's views: the compiled modules' import root, the
// symbol image provider over the icon theme.
class ViewEngine {
public:
    static void prepare(QQmlEngine& engine);
};

} // namespace vorlex
