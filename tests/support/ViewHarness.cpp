#include "support/ViewHarness.h"

#include "platform/quick/FrameStages.h"
#include "platform/quick/SymbolNames.h"
#include "platform/quick/ViewEngine.h"
#include "support/ManualClock.h"

#include <QtCore/QAbstractAnimation>
#include <QtCore/QDir>
#include <QtCore/QCoreApplication>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QStyleHints>
#include <QtQml/QQmlComponent>
#include <QtQuick/QQuickItem>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace vorlex::test {

namespace {

// Half a pixel either way is rounding, not a fault.
constexpr qreal slack = 0.5;

// The backends' images are compared in cells this wide and high, by their mean colours:
// antialiased edges, glyphs and a caret's blink average out, a missing or wrong fill does not.
constexpr int cellSide = 16;
constexpr int cellTolerance = 12;

QString describe(const QQuickItem* item)
{
    QString name = QString::fromLatin1(item->metaObject()->className());
    if (!item->objectName().isEmpty())
        name += QStringLiteral(" \"") + item->objectName() + QLatin1Char('"');
    const QVariant text = item->property("text");
    if (text.isValid() && !text.toString().isEmpty())
        name += QStringLiteral(" \"") + text.toString().left(40) + QLatin1Char('"');
    return name;
}

// Shown and not fully transparent, itself and every ancestor.
bool drawn(const QQuickItem* item)
{
    if (!item->isVisible())
        return false;
    for (const QQuickItem* at = item; at; at = at->parentItem())
        if (at->opacity() <= 0)
            return false;
    return true;
}

bool isText(const QQuickItem* item)
{
    return item->inherits("QQuickText") || item->inherits("QQuickTextEdit") || item->inherits("QQuickTextInput");
}

// Where a text item draws its text, in its own coordinates: its content placed by its
// alignment, which may run past the item's own box.
QRectF textArea(const QQuickItem* item)
{
    const qreal width = item->property("contentWidth").toReal();
    const qreal height = item->property("contentHeight").toReal();
    const int horizontal = item->property("effectiveHorizontalAlignment").toInt();
    const int vertical = item->property("verticalAlignment").toInt();
    qreal x = 0;
    if (horizontal & Qt::AlignRight)
        x = item->width() - width;
    else if (horizontal & Qt::AlignHCenter)
        x = (item->width() - width) / 2;
    qreal y = 0;
    if (vertical & Qt::AlignBottom)
        y = item->height() - height;
    else if (vertical & Qt::AlignVCenter)
        y = (item->height() - height) / 2;
    return QRectF(x, y, width, height);
}

// Inside, except in the free directions.
bool inside(const QRectF& inner, const QRectF& outer, Qt::Orientations free = {})
{
    const bool horizontally = (free & Qt::Horizontal) ||
                              (inner.left() >= outer.left() - slack && inner.right() <= outer.right() + slack);
    const bool vertically = (free & Qt::Vertical) ||
                            (inner.top() >= outer.top() - slack && inner.bottom() <= outer.bottom() + slack);
    return horizontally && vertically;
}

QString rectText(const QRectF& rect)
{
    return QStringLiteral("(%1, %2, %3 × %4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

} // namespace

// Animation time that moves only when the test says so.
class ViewHarness::SteppedDriver : public QAnimationDriver {
public:
    qint64 elapsed() const override { return m_elapsed; }
    void step(qint64 ms)
    {
        m_elapsed += ms;
        advance();
    }

private:
    qint64 m_elapsed = 0;
};

ViewHarness::ViewHarness(ManualClock* clock)
    : m_clock(clock), m_driver(std::make_unique<SteppedDriver>()), m_engine(std::make_unique<QQmlEngine>()),
      m_window(std::make_unique<QQuickWindow>())
{
    m_driver->install();
    // A blinking caret would show or not by the wall clock.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    // Glyphs rasterised as the software backend rasterises them, so that the comparison of
    // the two passes sees fills, gradients and effects rather than two text renderers.
    if (drawsWithOpenGL())
        QQuickWindow::setTextRenderType(QQuickWindow::NativeTextRendering);
    ViewEngine::prepare(*m_engine);
    m_window->setColor(Qt::black);
    m_window->resize(360, 120);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        ADD_FAILURE() << "the view's window was not exposed";
    // On the X server the window has the keyboard focus only once it is given it, as the
    // offscreen platform's window has from the start: a focused field shows its caret.
    if (drawsWithOpenGL()) {
        m_window->requestActivate();
        if (!QTest::qWaitForWindowActive(m_window.get()))
            ADD_FAILURE() << "the view's window did not become active";
    }
    const bool openGL = m_window->rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL;
    if (openGL != drawsWithOpenGL())
        ADD_FAILURE() << "the view draws with graphics interface " << int(m_window->rendererInterface()->graphicsApi());
}

ViewHarness::~ViewHarness()
{
    // One more frame after the items go, so the scene graph frees their nodes and textures
    // before the window itself goes.
    unload();
    m_window->grabWindow();
    m_window.reset();
    // The scene graph hands its textures to deleteLater, which a bare processEvents() outside
    // an event loop never runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_engine.reset();
    m_driver->uninstall();
}

QQuickItem* ViewHarness::load(const QString& module, const QString& type, const QVariantMap& properties, qreal width)
{
    return loadSource(QStringLiteral("import %1\n%2 {}\n").arg(module, type), properties, width);
}

QQuickItem* ViewHarness::loadSource(const QString& qml, const QVariantMap& properties, qreal width)
{
    delete m_root;
    m_root = nullptr;
    QQmlComponent component(m_engine.get());
    component.setData(qml.toUtf8(), QUrl());
    if (!component.isReady()) {
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    QObject* object = component.createWithInitialProperties(properties);
    if (!object) {
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    m_root = qobject_cast<QQuickItem*>(object);
    if (!m_root) {
        ADD_FAILURE() << "the view is not an item";
        delete object;
        return nullptr;
    }
    m_root->setParentItem(m_window->contentItem());
    m_root->setWidth(width);
    QObject::connect(m_root, &QQuickItem::implicitHeightChanged, m_root, [this] { fitWindow(); });
    fitWindow();
    settle();
    return m_root;
}

void ViewHarness::unload()
{
    delete m_root;
    m_root = nullptr;
    settle();
    m_window->grabWindow();
}

void ViewHarness::fitWindow()
{
    const qreal height = std::max<qreal>(1, m_root->implicitHeight());
    m_root->setHeight(height);
    m_window->resize(int(std::ceil(m_root->width())), int(std::ceil(height)));
}

QList<QQuickItem*> ViewHarness::findAll(const QString& objectName) const
{
    QList<QQuickItem*> found;
    // Repeaters' delegates are children in the item tree, not QObject children.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (item->objectName() == objectName)
            found.append(item);
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    if (m_root)
        walk(m_root);
    return found;
}

QQuickItem* ViewHarness::find(const QString& objectName) const
{
    const QList<QQuickItem*> found = findAll(objectName);
    return found.isEmpty() ? nullptr : found.first();
}

void ViewHarness::settle()
{
    // A grab polishes and renders at once, as a frame would; what the layout reports back
    // (measured heights) then arrives as posted events for the next round. A view built over
    // several frames gets as many more as it still has stages, within a bound.
    for (int i = 0; i < 3 || (i < 12 && m_root && building(m_root)); ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (m_root)
            m_window->grabWindow();
    }
}

bool ViewHarness::building(QQuickItem* item)
{
    if (auto* stages = qobject_cast<FrameStages*>(item); stages && !stages->complete())
        return true;
    const QList<QQuickItem*> children = item->childItems();
    return std::any_of(children.begin(), children.end(), [](QQuickItem* child) { return building(child); });
}

QPointF ViewHarness::centre(QQuickItem* item) const
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
}

void ViewHarness::click(QQuickItem* item)
{
    if (!item) {
        ADD_FAILURE() << "no item to click";
        return;
    }
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre(item).toPoint());
    settle();
}

void ViewHarness::hover(QQuickItem* item)
{
    if (!item) {
        ADD_FAILURE() << "no item to hover";
        return;
    }
    QTest::mouseMove(m_window.get(), centre(item).toPoint());
    settle();
}

void ViewHarness::unhover()
{
    QTest::mouseMove(m_window.get(), QPoint(-10, -10));
    settle();
}

void ViewHarness::type(const QString& text)
{
    for (const QChar character : text)
        QTest::keyClick(m_window.get(), character.toLatin1());
    settle();
}

void ViewHarness::key(Qt::Key key)
{
    QTest::keyClick(m_window.get(), key);
    settle();
}

void ViewHarness::paste(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(m_window.get(), Qt::Key_V, Qt::ControlModifier);
    settle();
}

void ViewHarness::advance(std::chrono::milliseconds by, std::chrono::milliseconds frameTime)
{
    // In frames, as a display would, so eased values pass through their curve.
    const qint64 frame = std::max<qint64>(1, frameTime.count());
    for (qint64 done = 0; done < by.count(); done += frame) {
        const qint64 step = std::min(frame, by.count() - done);
        if (m_clock)
            m_clock->advance(std::chrono::milliseconds(step));
        m_driver->step(step);
        settle();
    }
}

QImage ViewHarness::grab()
{
    settle();
    return m_window->grabWindow();
}


QString ViewHarness::savePng(const QString& name)
{
    const QImage image = grab();
    checkGeometry(name);
    const QString path = saveImage(image, name);
    if (drawsWithOpenGL())
        compareWithSoftware(image, name);
    return path;
}

QString ViewHarness::saveImage(const QImage& image, const QString& name)
{
    const QString folder = statesFolder();
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    return path;
}

bool ViewHarness::drawsWithOpenGL()
{
    static const bool openGL = qgetenv("VORLEX_VIEW_BACKEND") == "opengl";
    return openGL;
}

QString ViewHarness::statesFolder()
{
    const QString folder = QStringLiteral(VORLEX_VIEW_STATES_DIR);
    return drawsWithOpenGL() ? folder + QStringLiteral("/opengl") : folder;
}

QList<QRect> ViewHarness::differingCells(const QImage& software, const QImage& openGL, const QList<QRect>& skipped)
{
    if (software.size() != openGL.size())
        return {QRect(QPoint(), software.size().expandedTo(openGL.size()))};
    const QImage a = software.convertToFormat(QImage::Format_RGBA8888);
    const QImage b = openGL.convertToFormat(QImage::Format_RGBA8888);
    QList<QRect> cells;
    for (int top = 0; top < a.height(); top += cellSide) {
        for (int left = 0; left < a.width(); left += cellSide) {
            const QRect cell = QRect(left, top, cellSide, cellSide) & a.rect();
            if (std::any_of(skipped.begin(), skipped.end(), [&](const QRect& area) { return area.intersects(cell); }))
                continue;
            std::array<qint64, 4> sums{};
            for (int y = cell.top(); y <= cell.bottom(); ++y) {
                const uchar* rowA = a.constScanLine(y);
                const uchar* rowB = b.constScanLine(y);
                for (int x = cell.left() * 4; x < (cell.right() + 1) * 4; ++x)
                    sums[x % 4] += int(rowA[x]) - int(rowB[x]);
            }
            const qint64 pixels = qint64(cell.width()) * cell.height();
            if (std::any_of(sums.begin(), sums.end(), [&](qint64 sum) { return std::abs(sum) > cellTolerance * pixels; }))
                cells.append(cell);
        }
    }
    return cells;
}

void ViewHarness::compareWithSoftware(const QImage& image, const QString& name) const
{
    const QString path = QStringLiteral(VORLEX_VIEW_STATES_DIR "/") + name + QStringLiteral(".png");
    const QImage software(path);
    if (software.isNull()) {
        ADD_FAILURE() << name.toStdString() << ": the software pass saved no " << path.toStdString();
        return;
    }
    // The software backend draws no shader effects (the glows and shadows of the effects
    // module): what they cover is the OpenGL pass's alone, for review in its image. Nor do
    // the two platforms agree on a caret.
    QList<QRect> effects;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (!drawn(item))
            return;
        if (item->inherits("QQuickShaderEffect"))
            effects.append(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect());
        // A focused field's caret shows by the focus the platform gives its window.
        if (isText(item) && item->hasActiveFocus())
            effects.append(item->mapRectToScene(item->property("cursorRectangle").toRectF()).toAlignedRect().adjusted(-1, -1, 1, 1));
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    walk(m_window->contentItem());
    const QList<QRect> cells = differingCells(software, image, effects);
    // One lone cell is how the two rasterisers smooth a rounded corner; a fill or an effect
    // that one of them misses spans several, and so does an image of another size.
    if (cells.isEmpty() || (cells.size() == 1 && software.size() == image.size() && cells.first().width() <= cellSide))
        return;
    // The cells that differ, marked over the OpenGL image, for the reader.
    QImage marked = image.convertToFormat(QImage::Format_ARGB32);
    QPainter painter(&marked);
    painter.setPen(Qt::magenta);
    for (const QRect& cell : cells)
        painter.drawRect(cell.adjusted(0, 0, -1, -1));
    painter.end();
    ADD_FAILURE() << name.toStdString() << ": OpenGL draws " << cells.size() << " cells unlike the software backend, the first at "
                  << rectText(cells.first()).toStdString() << "; see " << saveImage(marked, name + QStringLiteral("-differs")).toStdString();
}

void ViewHarness::checkGeometry(const QString& state)
{
    if (!m_root)
        return;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (!drawn(item))
            return;
        const QUrl source = item->property("source").toUrl();
        if (source.scheme() == QLatin1String("image") && source.host() == QLatin1String("symbol")) {
            const QString symbol = source.path().section(QLatin1Char('/'), 1, 1);
            EXPECT_TRUE(SymbolNames::known(symbol)) << state.toStdString() << ": no glyph for the symbol \""
                                                    << symbol.toStdString() << '"';
        }
        QQuickItem* parent = item->parentItem();
        if (isText(item)) {
            // A UiText is a frame around its scaled text: the text must fit the frame and what
            // holds it.
            for (QQuickItem* holder = parent; holder && holder != m_window->contentItem(); holder = holder->parentItem()) {
                if (holder->width() > 0 && holder->height() > 0) {
                    const QRectF text = item->mapRectToItem(holder, textArea(item));
                    EXPECT_TRUE(inside(text, QRectF(0, 0, holder->width(), holder->height())))
                        << state.toStdString() << ": " << describe(item).toStdString() << " draws at "
                        << rectText(text).toStdString() << ", past its parent " << describe(holder).toStdString()
                        << " of " << rectText(QRectF(0, 0, holder->width(), holder->height())).toStdString();
                }
                if (!QByteArray(holder->metaObject()->className()).startsWith("UiText"))
                    break;
            }
        }
        if (item->width() > 0 && item->height() > 0) {
            for (QQuickItem* ancestor = parent; ancestor; ancestor = ancestor->parentItem()) {
                if (!ancestor->clip())
                    continue;
                // A scroll area cuts off what lies beyond it in the directions it scrolls in.
                Qt::Orientations free;
                if (ancestor->inherits("QQuickFlickable")) {
                    if (ancestor->property("contentWidth").toReal() > ancestor->width() + slack)
                        free |= Qt::Horizontal;
                    if (ancestor->property("contentHeight").toReal() > ancestor->height() + slack)
                        free |= Qt::Vertical;
                }
                // Of a text, what it draws counts: its box may run past it, empty.
                const QRectF own = isText(item) ? textArea(item) : QRectF(0, 0, item->width(), item->height());
                const QRectF area = item->mapRectToItem(ancestor, own);
                EXPECT_TRUE(inside(area, QRectF(0, 0, ancestor->width(), ancestor->height()), free))
                    << state.toStdString() << ": " << describe(item).toStdString() << " at " << rectText(area).toStdString()
                    << " is cut off by " << describe(ancestor).toStdString() << " of "
                    << rectText(QRectF(0, 0, ancestor->width(), ancestor->height())).toStdString();
                break;
            }
        }
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    walk(m_root);
}

void ViewHarness::expectInside(QQuickItem* container, const QString& state)
{
    ASSERT_TRUE(container) << state.toStdString();
    const QRectF bounds(0, 0, container->width(), container->height());
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        for (QQuickItem* child : item->childItems()) {
            if (!drawn(child) || child->width() <= 0 || child->height() <= 0)
                continue;
            const QRectF area = child->mapRectToItem(container, QRectF(0, 0, child->width(), child->height()));
            EXPECT_TRUE(inside(area, bounds)) << state.toStdString() << ": " << describe(child).toStdString() << " at "
                                              << rectText(area).toStdString() << " leaves " << describe(container).toStdString()
                                              << " of " << rectText(bounds).toStdString();
            walk(child);
        }
    };
    walk(container);
}

} // namespace vorlex::test
