#pragma once

#include <QtCore/QString>

namespace vorlex::test {

// An Xvfb server of the test executable's own, started before the Qt application exists (no
// QProcess yet) on a display number it picks itself (-displayfd, so parallel executables never
// share one). DISPLAY points at it; it ends with the process, however that ends.
class PrivateDisplay {
public:
    // False when the server did not start.
    static bool start();
    // Ends the server and waits for it; nothing when none was started.
    static void stop();
    // ":N" of the running server, empty when there is none.
    static QString display();
};

} // namespace vorlex::test
