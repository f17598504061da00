/*
 * Drives the chat page's attach button from the click to the chips, once through a QFileDialog and
 * once through a portal service on a private session bus. The fixture opens the chat in AppState,
 * wraps it in a ChatPageModel and loads ChatView on that model. Files chosen in either panel land
 * in state.chatPendingAttachments(), which the tests read back as names and compare in order.
 * Which panel appears depends on whether a PortalTestService exists before the click. Panels and
 * answers arrive through the event loop, so the tests pump events until a condition holds before
 * they check anything.
 */
#include "state/views/ChatPageModel.h"

#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "state/AppState.h"
#include "support/ManualClock.h"
#include "support/PortalTestService.h"
#include "support/PrivateBus.h"
#include "support/RunTask.h"
#include "support/TestEnvironment.h"
#include "support/ViewHarness.h"

#include <QtCore/QFile>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

// A private session bus for the whole program, with no portal unless a test starts one.
[[maybe_unused]] testing::Environment* const g_bus = testing::AddGlobalTestEnvironment(new test::PrivateSessionBus);

// Flushes before reading, so that lines just written are already in the file. A log that cannot be
// opened reads as an empty string, which makes a check for a message fail instead of ending the
// test.
QString log()
{
    flushLog();
    QFile file(Paths::logFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The attach button of the chat page on the X server: the panel it opens is a real window, and
// the files chosen there become chips in the panel's order.
class ChatAttachTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so on another platform
        // plugin no test goes on to look for real windows.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        state.openChat();
        page = std::make_unique<ChatPageModel>(state, NotchActions{});
        views.load(QStringLiteral("Vorlex.State.Views"), QStringLiteral("ChatView"),
                   {{QStringLiteral("page"), QVariant::fromValue(page.get())}});
    }

    // Creates an empty file, closed when `out` goes out of scope, so the tests can rest on its
    // name but not on its content. The check is an EXPECT because an ASSERT needs a function that
    // returns void.
    QString file(const QString& name) const
    {
        const QString path = test::TemporaryHome::path() + QLatin1Char('/') + name;
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        return path;
    }

    // Keeps the order of the pending list, so comparing with it checks the sequence as well as the
    // set of files.
    QStringList chipNames() const
    {
        QStringList names;
        for (const ChatAttachment& attachment : state.chatPendingAttachments())
            names.append(attachment.fileName);
        return names;
    }

    // Returns the first visible file dialog, or null. Visibility is tested because a closed dialog
    // can stay among the top-level widgets until it is deleted.
    static QFileDialog* openDialog()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
                return dialog;
        return nullptr;
    }

    // The order of declaration matters: `state` is built on `settings`, `page` on `state`, and
    // `views` takes the clock's address and shows `page`. Destruction runs backwards, so the view
    // goes before the objects it points to.
    test::ManualClock clock;
    SettingsStore settings{test::TemporaryHome::path() + QStringLiteral("/settings.json")};
    AppState state{settings};
    std::unique_ptr<ChatPageModel> page;
    test::ViewHarness views{&clock};
};

TEST_F(ChatAttachTest, WithoutAPortalTheDialogOpensOverTheIslandAndItsFilesBecomeChips)
{
    file(QStringLiteral("b.pdf"));
    file(QStringLiteral("a.png"));
    // Set before the click, so that the panel has a window to attach to when it opens. The portal
    // test leaves it unset and gets the stand-alone panel.
    page->visibleIslandPanel = [this] { return &views.window(); };
    views.click(views.find(QStringLiteral("attach")));
    ASSERT_TRUE(test::processEventsUntil([] { return openDialog() != nullptr; }));
    QFileDialog* dialog = openDialog();
    // A widget has a window handle only once its native window exists, which the wait for a
    // visible dialog has ensured.
    EXPECT_EQ(dialog->windowHandle()->transientParent(), &views.window());
    EXPECT_EQ(dialog->windowTitle(), Localization::shared().string(QStringLiteral("chat.attach.prompt")));
    EXPECT_TRUE(log().contains(QStringLiteral("Panel adaya sheet olarak bağlanıyor.")));

    // One panel at a time.
    page->pickAttachments();
    // Gives a second panel the chance to appear before the dialogs are counted; counting at once
    // could miss it.
    QCoreApplication::processEvents();
    int dialogs = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        dialogs += qobject_cast<QFileDialog*>(widget) && widget->isVisible();
    EXPECT_EQ(dialogs, 1);

    dialog->setDirectory(test::TemporaryHome::path());
    QLineEdit* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    // The dialog reads several quoted names as several files. b.pdf is typed first, so a result
    // sorted by name would fail the comparison below.
    QTest::keyClicks(name, QStringLiteral("\"b.pdf\" \"a.png\""));
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(test::processEventsUntil([&] { return state.chatPendingAttachments().size() == 2; }));
    EXPECT_EQ(chipNames(), (QStringList{QStringLiteral("b.pdf"), QStringLiteral("a.png")}));
    views.settle();
    EXPECT_EQ(views.findAll(QStringLiteral("pendingChip")).size(), 2);
    EXPECT_TRUE(views.find(QStringLiteral("chatField"))->hasActiveFocus()) << "the field takes the keyboard back";
}

TEST_F(ChatAttachTest, ThePortalStandsAloneWithoutAnIslandAndTheSeventhFileIsRefused)
{
    // Has to be on the bus before the click, since its presence is what turns the page from the Qt
    // dialog to the portal.
    test::PortalTestService portal(test::PrivateSessionBus::address());
    ASSERT_TRUE(portal.registered());
    views.click(views.find(QStringLiteral("attach")));
    ASSERT_TRUE(test::processEventsUntil([&] { return portal.lastCall().has_value(); }));
    EXPECT_TRUE(log().contains(QStringLiteral("Panel: ada bulunamadı, bağımsız modal yola düşüldü.")));
    EXPECT_EQ(portal.lastCall()->parentWindow, QString());
    EXPECT_EQ(portal.lastCall()->title, Localization::shared().string(QStringLiteral("chat.attach.prompt")));
    const auto filters = portal.filters();
    ASSERT_EQ(filters.size(), 1);
    EXPECT_EQ(filters[0].first, Localization::shared().string(QStringLiteral("chat.attach.types")));
    QStringList types;
    for (const auto& rule : filters[0].second)
        types.append(rule.second);
    EXPECT_EQ(types, ChatPageModel::attachmentTypes());

    QStringList uris;
    // Counts down, so the list runs from page-7.png to page-1.png and sorting would show. The
    // seventh entry is page-1.png, the one missing from the six chips expected below.
    for (int i = 7; i >= 1; --i)
        uris.append(QUrl::fromLocalFile(file(QStringLiteral("page-%1.png").arg(i))).toString());
    portal.answer(0, uris);
    ASSERT_TRUE(test::processEventsUntil([&] { return !state.chatPendingAttachments().empty(); }));
    EXPECT_EQ(chipNames(), (QStringList{QStringLiteral("page-7.png"), QStringLiteral("page-6.png"), QStringLiteral("page-5.png"),
                                        QStringLiteral("page-4.png"), QStringLiteral("page-3.png"), QStringLiteral("page-2.png")}));
    views.settle();
    views.savePng(QStringLiteral("chat-attached-from-the-panel"));
}

} // namespace
