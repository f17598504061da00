// The one main of every test executable: a Qt application (with widgets, as the program's
// dialogs need) on the offscreen platform, and a fresh home with its own XDG folders for each
// test. With VORLEX_VIEW_BACKEND=opengl the views draw as on users' machines instead: Qt
// Quick's OpenGL backend on Mesa's software rasteriser (llvmpipe), on an X server of the
// executable's own, a frame at a time on the main thread as the software backend draws.
#include "support/PrivateDisplay.h"
#include "support/TestEnvironment.h"

#include <QtGui/QSurfaceFormat>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv)
{
    const bool openGL = qgetenv("VORLEX_VIEW_BACKEND") == "opengl";
    if (openGL) {
        if (!vorlex::test::PrivateDisplay::start()) {
            std::fputs("Xvfb did not start\n", stderr);
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
        qunsetenv("QT_QUICK_BACKEND");
        qputenv("QSG_RHI_BACKEND", "opengl");
        qputenv("QSG_RENDER_LOOP", "basic");
        qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
        // Its shader cache would outlive the test's home on a thread of its own.
        qputenv("MESA_SHADER_CACHE_DISABLE", "true");
        // Frames are not paced to the virtual screen's refresh.
        QSurfaceFormat format = QSurfaceFormat::defaultFormat();
        format.setSwapInterval(0);
        QSurfaceFormat::setDefaultFormat(format);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!openGL && qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    int rc = 0;
    {
        QApplication app(argc, argv);
        testing::InitGoogleTest(&argc, argv);
        testing::UnitTest::GetInstance()->listeners().Append(new vorlex::test::TemporaryHome);
        rc = RUN_ALL_TESTS();
    }
    vorlex::test::PrivateDisplay::stop();
    return rc;
}
