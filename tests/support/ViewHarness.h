#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <QtGui/QImage>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <chrono>
#include <memory>

namespace vorlex::test {

class ManualClock;

// One QML view on the offscreen platform with the software renderer, for tests: loads a type
// of one of the program's modules with initial properties (view models), finds items by
// objectName, drives them with real mouse and key events, steps animations by hand (and the
// manual clock with them), and saves what it shows as a PNG under the build folder. In the
// OpenGL pass of a view test (VORLEX_VIEW_BACKEND=opengl, see TestMain) it draws with Qt
// Quick's OpenGL backend, saves into view-states/opengl/ and compares each saved state with the
// software pass's image of it.
class ViewHarness {
public:
    // With a clock, advance() moves it too, so clock-driven views and animations stay in step.
    explicit ViewHarness(ManualClock* clock = nullptr);
    ~ViewHarness();

    QQmlEngine& engine() { return *m_engine; }
    QQuickWindow& window() { return *m_window; }

    // `import <module>` and `<type> {}` with the properties, as wide as width and as high as
    // it wants to be (following its implicit height). Fails the test when it does not load.
    QQuickItem* load(const QString& module, const QString& type, const QVariantMap& properties = {},
                     qreal width = 360);
    // The same for a QML text of its own (a gallery of several widgets, say).
    QQuickItem* loadSource(const QString& qml, const QVariantMap& properties = {}, qreal width = 360);
    QQuickItem* root() const { return m_root; }
    // Destroys the loaded view, as the island does when its page goes.
    void unload();
    // The items with that objectName in the view's item tree (delegates included), in tree
    // order, shown or not; find() gives the first or nullptr.
    QList<QQuickItem*> findAll(const QString& objectName) const;
    QQuickItem* find(const QString& objectName) const;

    // Lets the view lay itself out and render.
    void settle();
    void click(QQuickItem* item);
    void hover(QQuickItem* item);
    // Moves the pointer out of every item.
    void unhover();
    // Latin-1 text, key by key.
    void type(const QString& text);
    void key(Qt::Key key);
    // Puts text on the clipboard and pastes it (Ctrl+V) into the focused item.
    void paste(const QString& text);
    // Runs animations that much further (and the clock, when there is one), a frame at a time;
    // a longer frame suits a test that only looks at where the animations end.
    void advance(std::chrono::milliseconds by, std::chrono::milliseconds frame = std::chrono::milliseconds(16));

    QImage grab();
    // Checks what the view shows, then writes <build>/view-states/<name>.png and returns its path;
    // in the OpenGL pass also fails the test where it differs from the software pass's image.
    QString savePng(const QString& name);
    // Writes an image of the test's own under the same folder.
    static QString saveImage(const QImage& image, const QString& name);
    // True in the OpenGL pass.
    static bool drawsWithOpenGL();
    // The cells of 16 × 16 pixels outside skipped in which a reader sees the two images differ
    // (also a different size): a mean colour that differs by more than antialiasing and glyph
    // rasterisation do between the backends. Empty when they match.
    static QList<QRect> differingCells(const QImage& software, const QImage& openGL, const QList<QRect>& skipped = {});

    // Fails the test (naming the state) for what a reader would see as broken: a symbol the
    // symbol table lacks; a text drawn past its parent's bounds; an item cut off by an
    // ancestor that clips it (in a scroll area, across its scrolling direction only). Items
    // that are hidden or fully transparent are not looked at.
    void checkGeometry(const QString& state);
    // Fails the test when a shown descendant of container lies outside it.
    void expectInside(QQuickItem* container, const QString& state);

private:
    class SteppedDriver;
    QPointF centre(QQuickItem* item) const;
    void fitWindow();
    // Whether a view under item still has stages to build in later frames.
    static bool building(QQuickItem* item);
    static QString statesFolder();
    void compareWithSoftware(const QImage& image, const QString& name) const;

    ManualClock* m_clock;
    std::unique_ptr<SteppedDriver> m_driver;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem* m_root = nullptr;
};

} // namespace vorlex::test
