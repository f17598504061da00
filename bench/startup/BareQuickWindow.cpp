// The baseline of the start-up benchmark: a bare Qt Quick window, as large as the arguments say
// (the benchmark gives the size of the island's window), 400x120 without them.
#include <QtCore/QStringList>
#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickView>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    const int width = arguments.size() > 2 ? arguments.at(1).toInt() : 400;
    const int height = arguments.size() > 2 ? arguments.at(2).toInt() : 120;
    QQuickView view;
    view.setColor(Qt::black);
    view.resize(width > 0 ? width : 400, height > 0 ? height : 120);
    view.show();
    return app.exec();
}
