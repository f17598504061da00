// The baseline of the start-up benchmark: a bare Qt Quick window.
#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickView>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QQuickView view;
    view.setColor(Qt::black);
    view.resize(400, 120);
    view.show();
    return app.exec();
}
