#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickWindow>

class QQuickItem;

namespace vorlex {

// Ends text editing when the user presses anywhere that is not a text input: Qt Quick leaves
// the focus in a field when a button or empty space is pressed, so the field would stay in its
// editing look. The press itself goes on to what it was aimed at. One filter per monitor:
// installing again changes nothing until it is removed.
class EditingEndMonitor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the settings page.")

public:
    using QObject::QObject;
    ~EditingEndMonitor() override;

    void install(QQuickWindow* window);
    void remove();
    bool isInstalled() const { return bool(m_window); }

    // A single- or multi-line text input.
    static bool isTextInput(const QQuickItem* item);
    // The topmost visible, enabled item under the point of the window's scene.
    static QQuickItem* itemAt(QQuickItem* root, const QPointF& scenePoint);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QQuickWindow> m_window;
};

} // namespace vorlex
