// The screen rectangle reader in a real window on the desktop harness's X server, moved by its
// window manager.
#include "platform/quick/ScreenRectReader.h"

#include "support/RunTask.h"

#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <gtest/gtest.h>

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

class ScreenRectReaderTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Placed and moved as asked, as the island's panel is, without the window manager's say.
        window.setFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        window.setGeometry(100, 120, 300, 200);
        host = new QQuickItem(window.contentItem());
        host->setPosition(QPointF(20, 30));
        host->setSize(QSizeF(40, 16));
        reader = new ScreenRectReader(host);
        reader->setSize(host->size());
        QObject::connect(reader, &ScreenRectReader::reported, [this](const QRectF& rect) { reports.append(rect); });
        window.show();
        ASSERT_TRUE(test::processEventsBlockingUntil([this] { return window.isExposed(); }));
        // A window shown where it asked to be moves no more, so the test asks for a report.
        ASSERT_TRUE(test::processEventsBlockingUntil([this] {
            reader->reportFrame();
            return !reports.isEmpty() && reports.constLast().topLeft() == QPointF(window.x() + 20, window.y() + 30);
        }));
        QCoreApplication::processEvents();
    }

    QQuickWindow window;
    QQuickItem* host = nullptr;
    ScreenRectReader* reader = nullptr;
    QList<QRectF> reports;
};

TEST_F(ScreenRectReaderTest, FollowsItsWindowAcrossTheScreen)
{
    const QRectF before = reports.constLast();
    EXPECT_EQ(before.size(), QSizeF(40, 16));
    reports.clear();
    window.setPosition(window.x() + 10, window.y());
    ASSERT_TRUE(test::processEventsBlockingUntil([&] { return !reports.isEmpty() && reports.constLast().x() == before.x() + 10; }))
        << "moved by 10, reported at " << (reports.isEmpty() ? -1 : reports.constLast().x());
    EXPECT_EQ(reports.constLast().y(), before.y());

    // A report is queued: nothing arrives within the change that made it.
    reports.clear();
    host->setX(host->x() + 5);
    EXPECT_TRUE(reports.isEmpty());
    QCoreApplication::processEvents();
    ASSERT_FALSE(reports.isEmpty()) << "an ancestor's move";
    EXPECT_EQ(reports.constLast().x(), before.x() + 15);

    // Every pass is reported, also one that changed nothing (the window manager may add one).
    reports.clear();
    reader->reportFrame();
    reader->reportFrame();
    QCoreApplication::processEvents();
    ASSERT_GE(reports.size(), 2);
    EXPECT_EQ(reports[reports.size() - 2], reports.constLast());
}

TEST_F(ScreenRectReaderTest, ReportsNothingAtZeroWidthOrOutOfItsWindow)
{
    reports.clear();
    reader->setSize(QSizeF(0, 16));
    reader->reportFrame();
    QCoreApplication::processEvents();
    EXPECT_TRUE(reports.isEmpty()) << "width 0";

    reader->setSize(QSizeF(40, 0));
    QCoreApplication::processEvents();
    ASSERT_FALSE(reports.isEmpty()) << "height 0 still has a place";
    EXPECT_EQ(reports.constLast().height(), 0);

    // Taken out of the window, it no longer hears the window's moves.
    reader->setParentItem(nullptr);
    QCoreApplication::processEvents();
    reports.clear();
    const int x = window.x();
    window.setPosition(x + 10, window.y());
    ASSERT_TRUE(test::processEventsBlockingUntil([&] { return window.x() == x + 10; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(reports.isEmpty());
    delete reader;
}

} // namespace
