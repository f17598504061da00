#include "platform/screen/ScreenGrabber.h"

#include "foundation/Clock.h"
#include "foundation/OneShot.h"
#include "platform/x11/X11Connection.h"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QRegion>
#include <QtGui/QWindow>

#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>
#include <functional>

namespace vorlex {

struct ScreenGrabber::Shm {
    int id = -1;
    void* address = nullptr;
    size_t size = 0;
    xcb_shm_seg_t segment = 0;
};

ScreenGrabber* ScreenGrabber::shared()
{
    static ScreenGrabber* instance = [] {
        X11Connection* x = X11Connection::shared();
        return x ? new ScreenGrabber(*x) : static_cast<ScreenGrabber*>(nullptr);
    }();
    return instance;
}

ScreenGrabber::ScreenGrabber(X11Connection& x) : m_x(x)
{
    if (!m_x.isConnected())
        return;
    xcb_connection_t* c = m_x.connection();
    xcb_prefetch_extension_data(c, &xcb_shm_id);
    xcb_prefetch_extension_data(c, &xcb_xfixes_id);
    xcb_prefetch_extension_data(c, &xcb_damage_id);
    if (const auto* shm = xcb_get_extension_data(c, &xcb_shm_id); shm && shm->present) {
        xcb_shm_query_version_reply_t* version = xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr);
        m_hasShm = version != nullptr;
        std::free(version);
    }
    if (const auto* fixes = xcb_get_extension_data(c, &xcb_xfixes_id); fixes && fixes->present) {
        std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
        m_hasFixes = true;
    }
    if (const auto* damage = xcb_get_extension_data(c, &xcb_damage_id); damage && damage->present) {
        std::free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
        m_hasDamage = true;
        m_damageEvent = damage->first_event;
    }
}

ScreenGrabber::~ScreenGrabber()
{
    if (!m_shm)
        return;
    if (m_x.isConnected())
        xcb_shm_detach(m_x.connection(), m_shm->segment);
    shmdt(m_shm->address);
}

bool ScreenGrabber::ensureShm(size_t bytes)
{
    if (m_shm && m_shm->size >= bytes)
        return true;
    xcb_connection_t* c = m_x.connection();
    if (m_shm) {
        xcb_shm_detach(c, m_shm->segment);
        shmdt(m_shm->address);
        m_shm.reset();
    }
    auto shm = std::make_unique<Shm>();
    shm->id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shm->id < 0)
        return false;
    shm->address = shmat(shm->id, nullptr, 0);
    // Marked for removal at once: it goes when both we and the server have let go.
    shmctl(shm->id, IPC_RMID, nullptr);
    if (shm->address == reinterpret_cast<void*>(-1))
        return false;
    shm->size = bytes;
    shm->segment = xcb_generate_id(c);
    xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_checked(c, shm->segment, uint32_t(shm->id), 1));
    if (error) {
        std::free(error);
        shmdt(shm->address);
        return false;
    }
    m_shm = std::move(shm);
    return true;
}

std::optional<QImage> ScreenGrabber::grab(QRect rect)
{
    if (!m_x.isConnected() || rect.isEmpty())
        return std::nullopt;
    const xcb_screen_t* screen = m_x.screen();
    rect &= QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    if (rect.isEmpty() || screen->root_depth < 24)
        return std::nullopt;
    xcb_connection_t* c = m_x.connection();
    const size_t bytes = size_t(rect.width()) * size_t(rect.height()) * 4;
    if (m_hasShm && ensureShm(bytes)) {
        xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(
            c,
            xcb_shm_get_image(c, m_x.root(), int16_t(rect.x()), int16_t(rect.y()), uint16_t(rect.width()),
                              uint16_t(rect.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, m_shm->segment, 0),
            nullptr);
        if (reply) {
            std::free(reply);
            // A copy: the segment is overwritten by the next grab.
            return QImage(static_cast<const uchar*>(m_shm->address), rect.width(), rect.height(), rect.width() * 4,
                          QImage::Format_RGB32)
                .copy();
        }
        m_hasShm = false;
    }
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_x.root(), int16_t(rect.x()), int16_t(rect.y()),
                      uint16_t(rect.width()), uint16_t(rect.height()), ~0u),
        nullptr);
    if (!reply)
        return std::nullopt;
    std::optional<QImage> image;
    if (size_t(xcb_get_image_data_length(reply)) >= bytes)
        image = QImage(xcb_get_image_data(reply), rect.width(), rect.height(), rect.width() * 4, QImage::Format_RGB32)
                    .copy();
    std::free(reply);
    return image;
}

void ScreenGrabber::drawCursor(QImage& image, QPoint origin)
{
    if (!m_hasFixes)
        return;
    xcb_connection_t* c = m_x.connection();
    xcb_xfixes_get_cursor_image_reply_t* cursor =
        xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr);
    if (!cursor)
        return;
    if (cursor->width > 0 && cursor->height > 0
        && xcb_xfixes_get_cursor_image_cursor_image_length(cursor) >= int(cursor->width) * int(cursor->height)) {
        const QImage picture(reinterpret_cast<const uchar*>(xcb_xfixes_get_cursor_image_cursor_image(cursor)),
                             cursor->width, cursor->height, cursor->width * 4, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        painter.drawImage(QPoint(cursor->x - cursor->xhot, cursor->y - cursor->yhot) - origin, picture);
    }
    std::free(cursor);
}

namespace {

// The window's top-level ancestor: the frame the window manager put it in, or the window itself.
xcb_window_t frameOf(X11Connection& x, xcb_window_t window)
{
    xcb_connection_t* c = x.connection();
    for (int depth = 0; depth < 16; ++depth) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        if (!tree)
            return window;
        const xcb_window_t parent = tree->parent;
        const xcb_window_t root = tree->root;
        std::free(tree);
        if (parent == root || parent == XCB_WINDOW_NONE)
            return window;
        window = parent;
    }
    return window;
}

std::optional<QRect> rootGeometry(X11Connection& x, xcb_window_t window)
{
    xcb_connection_t* c = x.connection();
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!geometry)
        return std::nullopt;
    const QRect rect(geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
                     geometry->height + 2 * geometry->border_width);
    std::free(geometry);
    return rect;
}

// Waits until done() holds after an X event, or until timeout on the Clock.
QCoro::Task<void> waitForEvents(X11Connection& x, std::function<bool(const xcb_generic_event_t&)> handle,
                                std::function<bool()> done, int timeoutMs)
{
    if (done())
        co_return;
    OneShot<> shot;
    auto subscription = x.subscribe([shot, handle, done](const xcb_generic_event_t& event) mutable {
        if (handle(event) && done())
            shot.resume();
    });
    auto timer = Clock::shared().schedule(Clock::Duration(timeoutMs), [shot]() mutable { shot.resume(); });
    x.sync();
    if (!done())
        co_await shot;
}

} // namespace

QCoro::Task<std::optional<QImage>> ScreenGrabber::capture(QRect rect, bool withCursor)
{
    if (!m_x.isConnected())
        co_return std::nullopt;
    xcb_connection_t* c = m_x.connection();
    std::vector<QPointer<QWindow>> hidden;
    std::vector<xcb_window_t> frames;
    QRegion uncovered;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible() || window->handle() == nullptr)
            continue;
        const xcb_window_t own = xcb_window_t(window->winId());
        const xcb_window_t frame = frameOf(m_x, own);
        // Reparented by someone other than the window manager (which marks what it manages with
        // WM_STATE): embedded in another client, as a tray icon is. Hiding it would take it out of
        // there, and the host's window is not ours to wait for.
        if (frame != own && !m_x.property(own, m_x.atom("WM_STATE"), XCB_ATOM_ANY, 8))
            continue;
        const auto geometry = rootGeometry(m_x, frame);
        if (!geometry || !geometry->intersects(rect))
            continue;
        // Structure events of the frame tell us when it is gone from the screen.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, frame, XCB_CW_EVENT_MASK, &mask);
        hidden.push_back(window);
        frames.push_back(frame);
        uncovered += (*geometry & rect);
    }
    if (!hidden.empty()) {
        xcb_damage_damage_t damage = 0;
        if (m_hasDamage) {
            damage = xcb_generate_id(c);
            xcb_damage_create(c, damage, m_x.root(), XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        }
        m_x.sync();
        auto unmapped = std::make_shared<std::vector<xcb_window_t>>();
        auto redrawn = std::make_shared<QRegion>();
        for (const QPointer<QWindow>& window : hidden)
            window->hide();
        const auto handle = [this, unmapped, redrawn, frames, damage](const xcb_generic_event_t& event) {
            const uint8_t type = event.response_type & 0x7f;
            if (type == XCB_UNMAP_NOTIFY) {
                const auto& unmap = reinterpret_cast<const xcb_unmap_notify_event_t&>(event);
                if (std::find(frames.begin(), frames.end(), unmap.window) != frames.end())
                    unmapped->push_back(unmap.window);
                return true;
            }
            if (m_hasDamage && type == m_damageEvent + XCB_DAMAGE_NOTIFY) {
                const auto& notify = reinterpret_cast<const xcb_damage_notify_event_t&>(event);
                if (notify.damage == damage)
                    *redrawn += QRect(notify.area.x, notify.area.y, notify.area.width, notify.area.height);
                return true;
            }
            return false;
        };
        const size_t wanted = frames.size();
        auto allUnmapped = [unmapped, wanted] { return unmapped->size() >= wanted; };
        co_await waitForEvents(m_x, handle, std::move(allUnmapped), kUnmapWaitMs);
        if (m_hasDamage) {
            // The clients below draw what was covered; Damage on the root tells when it is done.
            const QRegion target = uncovered;
            auto allRedrawn = [redrawn, target] { return (target - *redrawn).isEmpty(); };
            co_await waitForEvents(m_x, handle, std::move(allRedrawn), kRedrawWaitMs);
            xcb_damage_destroy(c, damage);
        }
    }
    std::optional<QImage> image = grab(rect);
    if (image && withCursor)
        drawCursor(*image, rect.topLeft());
    for (const QPointer<QWindow>& window : hidden)
        if (window)
            window->show();
    co_return image;
}

} // namespace vorlex
