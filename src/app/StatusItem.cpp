#include "app/StatusItem.h"

#include "foundation/Localization.h"
#include "foundation/TextKey.h"
#include "state/views/BrandGlyphView.h"

#include <QtGui/QCursor>
#include <QtGui/QIconEngine>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>

namespace vorlex {
namespace {

QString itemText(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

QAction* addStatusAction(QMenu& menu, const char* key, const QKeySequence& shortcut, std::function<void()> action)
{
    QAction* item = menu.addAction(itemText(key));
    item->setShortcut(shortcut);
    QObject::connect(item, &QAction::triggered, &menu, [action = std::move(action)] {
        if (action)
            action();
    });
    return item;
}

// The glyph's pixmaps under the theme's name of the symbolic glyph. A StatusNotifierItem host
// draws a named icon from its theme, recoloured for its panel as for the desktop's own symbolic
// icons; the pixmaps serve hosts that take pixmaps only, and XEmbed trays.
class NamedGlyphEngine : public QIconEngine {
public:
    explicit NamedGlyphEngine(QIcon pixmaps) : m_pixmaps(std::move(pixmaps)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        m_pixmaps.paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_pixmaps.pixmap(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return m_pixmaps.availableSizes(mode, state);
    }
    QString iconName() override { return StatusItem::symbolicIconName(); }
    QIconEngine* clone() const override { return new NamedGlyphEngine(m_pixmaps); }

private:
    QIcon m_pixmaps;
};

} // namespace

StatusItem::StatusItem(MenuActions actions, QObject* parent)
    : QSystemTrayIcon(parent), m_actions(std::move(actions)), m_menu(std::make_unique<QMenu>())
{
    // The hints are captions: no action, and disabled.
    for (const char* key : {textKey("menu.hint.talk"), textKey("menu.hint.dictate"), textKey("menu.hint.region"), textKey("menu.hint.text")})
        m_menu->addAction(itemText(key));
    for (QAction* caption : m_menu->actions())
        caption->setEnabled(false);
    m_menu->addSeparator();
    addStatusAction(*m_menu, textKey("menu.chat"), QKeySequence(Qt::CTRL | Qt::Key_T), m_actions.openChat);
    addStatusAction(*m_menu, textKey("menu.settings"), QKeySequence(Qt::CTRL | Qt::Key_Comma), m_actions.openSettings);
    addStatusAction(*m_menu, textKey("menu.stop"), QKeySequence(Qt::CTRL | Qt::Key_Period), m_actions.stop);
    m_menu->addSeparator();
    m_checkForUpdates = addStatusAction(*m_menu, textKey("menu.checkForUpdates"), QKeySequence(), m_actions.checkForUpdates);
    addStatusAction(*m_menu, textKey("menu.quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), m_actions.quit);
    connect(m_menu.get(), &QMenu::aboutToShow, this, &StatusItem::validate);
    validate();

    setIcon(glyphIcon());
    setToolTip(QStringLiteral("Vorlex"));
    setContextMenu(m_menu.get());
    // A click on the item opens its menu, as a right click does.
    connect(this, &QSystemTrayIcon::activated, this, [this](ActivationReason reason) {
        if (reason == Trigger)
            m_menu->popup(QCursor::pos());
    });
    show();
}

StatusItem::~StatusItem()
{
    // Out of the tray before the menu it exports goes.
    hide();
    setContextMenu(nullptr);
}

void StatusItem::validate()
{
    m_checkForUpdates->setEnabled(m_actions.canCheckForUpdates && m_actions.canCheckForUpdates());
}

QString StatusItem::symbolicIconName() { return QStringLiteral("vorlex-symbolic"); }

QIcon StatusItem::glyphIcon()
{
    QIcon icon;
    for (int scale : {1, 2, 3}) {
        QImage glyph = BrandGlyphView::glyphImage(scale);
        // The glyph's own alpha, in white.
        QPainter painter(&glyph);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(glyph.rect(), Qt::white);
        painter.end();
        glyph.setDevicePixelRatio(1);
        icon.addPixmap(QPixmap::fromImage(glyph));
    }
    // A name the host's theme lacks would show as a missing icon: run from the build tree,
    // before the glyph is installed, the host gets the pixmaps alone.
    if (!QIcon::hasThemeIcon(symbolicIconName()))
        return icon;
    return QIcon(new NamedGlyphEngine(icon));
}

} // namespace vorlex
