// The baseline of the start-up benchmark: a bare Qt Quick window, which prints "ready" once its
// first frame is on screen.
#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickView>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QQuickView view;
    view.setColor(Qt::black);
    view.resize(400, 120);
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [] {
        static bool once = false;
        if (!once) {
            once = true;
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
        }
    });
    view.show();
    return app.exec();
}
