#include "platform/filechooser/FileChooser.h"

#include "support/PortalTestService.h"
#include "support/PrivateBus.h"
#include "support/RunTask.h"
#include "support/TestEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QFileSystemModel>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

using namespace vorlex;

namespace {

// A private session bus for the whole program, with no portal unless a test starts one.
[[maybe_unused]] testing::Environment* const g_bus = testing::AddGlobalTestEnvironment(new test::PrivateSessionBus);

// Drives a chooser to its end on the event loop and keeps what it gave.
struct Running {
    std::optional<QList<QUrl>> result;
    QCoro::Task<void> run(FileChooser::Request request, CancelToken token)
    {
        result = co_await FileChooser::openFiles(std::move(request), token);
    }
};

class FileChooserTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "the chooser tests run on an X server";
        island.resize(360, 120);
        island.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&island));
    }

    FileChooser::Request request(QWindow* parent)
    {
        return {QStringLiteral("Choose files to attach"), true, QStringLiteral("Images, PDFs and text files"),
                {QStringLiteral("image/*"), QStringLiteral("application/pdf"), QStringLiteral("text/plain")}, parent};
    }

    QString file(const QString& name) const
    {
        const QString path = test::TemporaryHome::path() + QLatin1Char('/') + name;
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("x");
        return path;
    }

    static QFileDialog* openDialog()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
                return dialog;
        return nullptr;
    }

    QWindow island;
    CancelSource cancel;
};

TEST_F(FileChooserTest, ThePortalChoosesForTheIslandAndGivesTheFilesInItsOrder)
{
    test::PortalTestService portal(test::PrivateSessionBus::address());
    ASSERT_TRUE(portal.registered());
    Running chooser;
    chooser.run(request(&island), cancel.token());
    ASSERT_TRUE(test::processEventsUntil([&] { return portal.lastCall().has_value(); }));
    const test::PortalTestService::Call& call = *portal.lastCall();
    EXPECT_EQ(call.parentWindow, QStringLiteral("x11:") + QString::number(island.winId(), 16));
    EXPECT_EQ(call.title, QStringLiteral("Choose files to attach"));
    EXPECT_TRUE(call.options.value(QStringLiteral("multiple")).toBool());
    EXPECT_TRUE(call.options.value(QStringLiteral("modal")).toBool());
    const auto filters = portal.filters();
    ASSERT_EQ(filters.size(), 1);
    EXPECT_EQ(filters[0].first, QStringLiteral("Images, PDFs and text files"));
    const QList<std::pair<uint, QString>> rules{
        {1, QStringLiteral("image/*")}, {1, QStringLiteral("application/pdf")}, {1, QStringLiteral("text/plain")}};
    EXPECT_EQ(filters[0].second, rules);

    EXPECT_FALSE(chooser.result) << "it waits for the user";
    portal.answer(0, {QStringLiteral("file:///home/me/b.pdf"), QStringLiteral("file:///home/me/a.png")});
    ASSERT_TRUE(test::processEventsUntil([&] { return chooser.result.has_value(); }));
    EXPECT_EQ(*chooser.result, (QList<QUrl>{QUrl(QStringLiteral("file:///home/me/b.pdf")),
                                             QUrl(QStringLiteral("file:///home/me/a.png"))}));
    EXPECT_EQ(openDialog(), nullptr) << "no second chooser";
}

TEST_F(FileChooserTest, ACancelledOrAbandonedPortalRequestGivesNothing)
{
    test::PortalTestService portal(test::PrivateSessionBus::address());
    ASSERT_TRUE(portal.registered());
    Running declined;
    declined.run(request(nullptr), {});
    ASSERT_TRUE(test::processEventsUntil([&] { return portal.lastCall().has_value(); }));
    EXPECT_EQ(portal.lastCall()->parentWindow, QString()) << "no window to belong to";
    portal.answer(1, {});
    ASSERT_TRUE(test::processEventsUntil([&] { return declined.result.has_value(); }));
    EXPECT_TRUE(declined.result->isEmpty());

    // Our side gives up (the page went): the request is closed.
    Running abandoned;
    abandoned.run(request(&island), cancel.token());
    ASSERT_TRUE(test::processEventsUntil([&] { return portal.lastCall() && portal.lastCall()->parentWindow.size() > 0; }));
    cancel.cancel();
    ASSERT_TRUE(test::processEventsUntil([&] { return abandoned.result && !portal.closedRequests().isEmpty(); }));
    EXPECT_TRUE(abandoned.result->isEmpty());
    EXPECT_EQ(portal.closedRequests().constLast(), portal.lastCall()->requestPath);
}

// Without a portal on the bus, Qt's own dialog: over the island, transient for it; without an
// island, centred on the screen above the rest. The user's choice comes back in its order.
TEST_F(FileChooserTest, WithoutAPortalQtsDialogChoosesOverTheIslandOrCentredAlone)
{
    const QString paper = file(QStringLiteral("b.pdf"));
    const QString photo = file(QStringLiteral("a.png"));
    for (QWindow* parent : {&island, static_cast<QWindow*>(nullptr)}) {
        SCOPED_TRACE(parent ? "over the island" : "alone");
        Running chooser;
        chooser.run(request(parent), {});
        ASSERT_TRUE(test::processEventsUntil([] { return openDialog() != nullptr; }));
        QFileDialog* dialog = openDialog();
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Choose files to attach"));
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
        EXPECT_TRUE(dialog->nameFilters().constFirst().startsWith(QStringLiteral("Images, PDFs and text files (")));
        EXPECT_TRUE(dialog->nameFilters().constFirst().contains(QStringLiteral("*.png")));
        EXPECT_EQ(dialog->windowHandle()->transientParent(), parent);
        if (!parent) {
            EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
            EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
            // Centred, up to the window frame Qt allows for.
            const QPoint offset = dialog->frameGeometry().center() - dialog->screen()->availableGeometry().center();
            EXPECT_LE(std::abs(offset.x()), 48);
            EXPECT_LE(std::abs(offset.y()), 48);
        }
        dialog->setDirectory(test::TemporaryHome::path());
        // The dialog lists the folder in the background and, once it has, sets the name field from
        // its selection: type only after that, or the names typed are wiped.
        auto* listing = dialog->findChild<QFileSystemModel*>();
        ASSERT_TRUE(listing);
        ASSERT_TRUE(test::processEventsUntil([&] {
            return listing->rowCount(listing->index(test::TemporaryHome::path())) >= 2;
        }));
        QCoreApplication::processEvents();
        QLineEdit* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        // A completer popup that opens late would take the click meant for the dialog, and while
        // the field lacks focus the dialog rewrites it from its selection as the names match.
        name->setCompleter(nullptr);
        ASSERT_TRUE(test::processEventsUntil([&] { return dialog->isActiveWindow(); }));
        name->setFocus();
        ASSERT_TRUE(name->hasFocus());
        QTest::keyClicks(name, QStringLiteral("\"b.pdf\" \"a.png\""));
        // The dialog checks the typed names against its folder listing, which it reads in the
        // background: the Open button comes on once both are found.
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        ASSERT_TRUE(buttons);
        QPushButton* open = buttons->button(QDialogButtonBox::Open);
        ASSERT_TRUE(open);
        ASSERT_TRUE(test::processEventsUntil([&] { return open->isEnabled(); }));
        open->click();
        ASSERT_TRUE(test::processEventsUntil([&] { return chooser.result.has_value(); }));
        EXPECT_EQ(*chooser.result, (QList<QUrl>{QUrl::fromLocalFile(paper), QUrl::fromLocalFile(photo)}));
    }
}

TEST(FileChooserGlobs, AWildcardTakesEveryTypeUnderIt)
{
    const QStringList globs = FileChooser::globs({QStringLiteral("image/*"), QStringLiteral("application/json")});
    for (const char* glob : {"*.png", "*.jpg", "*.webp", "*.json"})
        EXPECT_TRUE(globs.contains(QString::fromLatin1(glob))) << glob;
    EXPECT_FALSE(globs.contains(QStringLiteral("*.pdf")));
}

} // namespace
