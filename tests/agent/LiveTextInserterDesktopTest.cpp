/*
 * Writes dictated text into a real toolkit window through the live writer and through the one-shot
 * paste, then checks what that window itself reports and what the clipboard holds. The Qt fixture
 * window is shared by the tests and prepared again before each one, while a second GTK program
 * serves only as another clipboard owner. Coroutines run on a manual clock, and a gate ties one
 * pause of a given length to a callback that does something or waits for a report. The insertion
 * calls return nothing on success and a message for the user otherwise.
 */
#include "agent/actions/ActionExecutor.h"
#include "agent/insertion/LiveTextInserter.h"
#include "agent/perception/AXPerception.h"
#include "foundation/AppSettings.h"
#include "foundation/JSONValue.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "platform/accessibility/AtspiBus.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/input/InputSynthesizer.h"
#include "support/ClockDriver.h"
#include "support/DesktopFixture.h"
#include "support/DesktopHarness.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"

#include <QtCore/QFile>
#include <QtDBus/QDBusMessage>

#include <gtest/gtest.h>

namespace vorlex {
namespace {

using namespace std::chrono_literals;
using test::DesktopFixture;

class LiveWriterOnDesktop : public testing::Test {
protected:
    static void TearDownTestSuite()
    {
        // Statics would otherwise live until the program exits, so the fixtures are ended here
        // with the suite. Resetting s_gtk is harmless when the one test that starts it has not
        // run.
        s_qt.reset();
        s_gtk.reset();
    }

    // The tests rely on the field "name" having the focus after this: most of them begin to write
    // without focusing anything and then look for the text there.
    void SetUp() override { test::prepareShared(s_qt, DesktopFixture::Toolkit::qt); }

    template <typename T>
    T drive(QCoro::Task<T> task, std::vector<test::ClockGate> gates = {})
    {
        return test::driveOnClock(m_clock, std::move(task), std::move(gates));
    }

    bool fieldShows(const QString& field, const QString& text)
    {
        return s_qt->waitForReport(QStringLiteral("text"), field, text);
    }

    // Focuses one of the fixture's controls by its label; a field reports its focus, a button does not.
    void focus(const QString& label, bool reported = true)
    {
        // The snapshot is taken anew on each call, because the id handed to the executor has to
        // come from the controls as they are now.
        const ScreenSnapshot snapshot = test::runTask(m_perception.snapshot());
        for (const UIElementInfo& info : snapshot.elements)
            if (info.label == label) {
                // With a report expected, the executor's pause of kFocusNoteMs is tied to the
                // field's own focus report. For a button the list stays empty, since waiting for a
                // report that never comes would fail.
                std::vector<test::ClockGate> gates;
                if (reported)
                    gates.push_back({Clock::Duration(ActionExecutor::kFocusNoteMs),
                                     [label] { return s_qt->waitForReport(QStringLiteral("focus"), label); }});
                drive(m_executor.focusElement(info.id), gates);
                return;
            }
        // Reached only when no label matched. The failure is recorded but does not end the calling
        // test, which goes on with the old focus.
        ADD_FAILURE() << "no field " << label.toStdString();
    }

    static inline std::unique_ptr<DesktopFixture> s_qt;
    static inline std::unique_ptr<DesktopFixture> s_gtk;
    test::ManualClock m_clock;
    AXPerception m_perception;
    // Built from m_perception, so it must stay declared after it: members are initialised in
    // declaration order.
    ActionExecutor m_executor{m_perception};
    LiveTextInserter m_writer;
};

TEST_F(LiveWriterOnDesktop, WritesPartialsInPlaceAndTheFinalText)
{
    // Each update carries the whole transcript so far, not the new part: after "hel", the update
    // "hello" must leave "hello" in the field and not "helhello".
    ASSERT_TRUE(drive(m_writer.begin()));
    for (const char* partial : {"hel", "hello", "hello wörld ✓"}) {
        const QString text = QString::fromUtf8(partial);
        EXPECT_TRUE(drive(m_writer.update(text))) << partial;
        EXPECT_TRUE(fieldShows(QStringLiteral("name"), text)) << partial;
    }
    EXPECT_TRUE(m_writer.isVerified());
    // Shorter again: the earlier text is replaced, not appended to.
    EXPECT_TRUE(drive(m_writer.update(QStringLiteral("hi"))));
    EXPECT_TRUE(fieldShows(QStringLiteral("name"), QStringLiteral("hi")));
    // An empty final transcript takes the live text away.
    EXPECT_TRUE(drive(m_writer.update(QString())));
    EXPECT_TRUE(fieldShows(QStringLiteral("name"), QString()));
    // Deactivation is final for this session: a transcript that arrives afterwards is refused with
    // false.
    m_writer.deactivate();
    EXPECT_FALSE(drive(m_writer.update(QStringLiteral("late"))));
}

TEST_F(LiveWriterOnDesktop, StepsBackWhenTheUserTypesIntoTheLiveText)
{
    ASSERT_TRUE(drive(m_writer.begin()));
    ASSERT_TRUE(drive(m_writer.update(QStringLiteral("abc"))));
    // The user's typing is imitated by changing the focused field's text from outside the writer,
    // so the field no longer holds the "abc" that the writer put there.
    const auto focused = test::runTask(m_perception.focusedElement());
    ASSERT_TRUE(focused);
    ASSERT_TRUE(test::setAccessibleText(*focused, QStringLiteral("aXbc")));
    // Waiting for the report makes sure the edit has landed; otherwise the next update might still
    // find its own text and carry on.
    ASSERT_TRUE(fieldShows(QStringLiteral("name"), QStringLiteral("aXbc")));
    EXPECT_FALSE(drive(m_writer.update(QStringLiteral("abcd"))));
    EXPECT_FALSE(m_writer.isActive());
    // What the user typed stays.
    s_qt->clearReports();
    EXPECT_FALSE(drive(m_writer.update(QStringLiteral("abcde"))));
    // Either nothing was reported after the clearing or the last report still shows the user's
    // text. Without clearReports, an old report could satisfy this check.
    EXPECT_TRUE(s_qt->reports().empty() || s_qt->reports().back().detail == QStringLiteral("aXbc"));
}

TEST_F(LiveWriterOnDesktop, TakesTheLiveTextAwayWhenTheFocusMoves)
{
    ASSERT_TRUE(drive(m_writer.begin()));
    ASSERT_TRUE(drive(m_writer.update(QStringLiteral("abc"))));
    ASSERT_TRUE(fieldShows(QStringLiteral("name"), QStringLiteral("abc")));
    focus(QStringLiteral("notes"));
    // The update that comes after the move returns false, and it empties the field it had been
    // writing to although the focus is now in "notes". This differs from the edited field above,
    // where the text is left alone.
    EXPECT_FALSE(drive(m_writer.update(QStringLiteral("abcd"))));
    EXPECT_TRUE(fieldShows(QStringLiteral("name"), QString()));
    EXPECT_FALSE(m_writer.isActive());
}

TEST_F(LiveWriterOnDesktop, DoesNotBeginWhenLiveDictationIsOffOrNoFieldTakesText)
{
    AppSettings::shared().defaults().set(QStringLiteral("liveDictation"), JSONValue(false));
    EXPECT_FALSE(drive(m_writer.begin()));
    // Switched back on so that the refusal below can only come from the focused button, and so
    // that later tests find the shared setting on.
    AppSettings::shared().defaults().set(QStringLiteral("liveDictation"), JSONValue(true));
    focus(QStringLiteral("Send"), false);
    EXPECT_FALSE(drive(m_writer.begin()));
    EXPECT_FALSE(m_writer.isActive());
}

TEST_F(LiveWriterOnDesktop, InsertsTheFinalTextByPasteAndRestoresTheClipboard)
{
    Clipboard::shared().setText(QStringLiteral("kept"));
    // The change count shows more than the text would: even writing "kept" again would raise it,
    // so equality means that blank input never touched the clipboard.
    const int before = Clipboard::shared().changeCount();
    EXPECT_EQ(drive(TextInsertion::insertTextIntoFocusedField(QStringLiteral(" \n ")), {}),
              std::optional<QString>(QStringLiteral("The text to type is empty.")));
    EXPECT_EQ(Clipboard::shared().changeCount(), before);

    // Blanks and the newline around the words are trimmed before insertion. The gate holds the 20
    // ms pause until the field shows the words, so that the old clipboard content is not put back
    // before the field has read the new one.
    const auto result = drive(TextInsertion::insertTextIntoFocusedField(QStringLiteral("  dictated words\n")),
                              {{20ms, [] { return s_qt->waitForReport(QStringLiteral("text"), QStringLiteral("name"),
                                                                      QStringLiteral("dictated words")); }}});
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(Clipboard::shared().text(), QStringLiteral("kept"));
}

TEST_F(LiveWriterOnDesktop, WaitsForTheUsersModifierKeysBeforePasting)
{
    InputSynthesizer* input = InputSynthesizer::shared();
    ASSERT_NE(input, nullptr);
    // The user still holds Control (the dictation shortcut's key) when the final text comes.
    const auto control = input->stroke(KeyCombo{0xffe3, 0});
    ASSERT_TRUE(control);
    // The key stays down until the gate's callback releases it, so the insertion starts with
    // Control held.
    input->press(*control);
    input->sync();
    ASSERT_NE(input->heldModifiers() & KeyCombo::control, 0u);
    // The first 20 ms pause is the wait for the key: the text is not on the clipboard yet (without
    // that wait it would be, and the pause would be the paste key's).
    bool waitedFirst = false;
    // Runs at the pause: it first notes whether the text is already on the clipboard, then lets
    // the key go so that the insertion can continue.
    const auto release = [&] {
        waitedFirst = Clipboard::shared().text() != QStringLiteral("later");
        input->release(*control);
        input->sync();
        return true;
    };
    EXPECT_EQ(drive(TextInsertion::insertTextIntoFocusedField(QStringLiteral("later")), {{20ms, release}}), std::nullopt);
    // The flag starts as false, so this also fails if the pause never came and the callback never
    // ran.
    EXPECT_TRUE(waitedFirst);
    EXPECT_TRUE(fieldShows(QStringLiteral("name"), QStringLiteral("later")));
}

TEST_F(LiveWriterOnDesktop, KeepsWhatTheUserCopiedDuringTheDictationPaste)
{
    // Only this test needs a second program, so it is started here. The Qt window is then
    // activated and reset again, because a newly opened window may have taken the focus.
    if (!s_gtk) {
        s_gtk = DesktopFixture::start(DesktopFixture::Toolkit::gtk);
        ASSERT_NE(s_gtk, nullptr);
        ASSERT_TRUE(s_qt->activate());
        ASSERT_TRUE(s_qt->call(QStringLiteral("Reset")));
    }
    // Once the paste has landed, the user copies something else before the clipboard is put back.
    const auto copyWhileHeld = [] {
        if (!s_qt->waitForReport(QStringLiteral("text"), QStringLiteral("name"), QStringLiteral("spoken")))
            return false;
        // The count is read before the copy is requested; read afterwards, it might already
        // include the copy and the wait would never end well.
        const int seen = Clipboard::shared().changeCount();
        return s_gtk->call(QStringLiteral("Copy"), {QStringLiteral("copied meanwhile")})
            && test::processEventsUntil([seen] { return Clipboard::shared().changeCount() > seen; });
    };
    // Not restoring the clipboard is no failure of the insertion, so the result is still empty.
    EXPECT_EQ(drive(TextInsertion::insertTextIntoFocusedField(QStringLiteral("spoken")), {{20ms, copyWhileHeld}}),
              std::nullopt);
    EXPECT_EQ(Clipboard::shared().text(), QStringLiteral("copied meanwhile"));
    // Log lines may still be waiting to be written, so they are flushed before the file is read.
    flushLog();
    QFile log(Paths::logFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The Turkish message says that the dictation clipboard was not restored because the user
    // copied something meanwhile, and that this copy is kept.
    EXPECT_TRUE(QString::fromUtf8(log.readAll())
                    .contains(QStringLiteral("Dikte panosu geri yüklenmedi: kullanıcı bu arada kopyaladı, korunuyor.")));
}

TEST_F(LiveWriterOnDesktop, LeavesTheTextOnTheClipboardWhenNoFieldTakesIt)
{
    // With a button focused there is nowhere to paste. The text then stays on the clipboard, with
    // no restoring, so that the user can still paste it by hand.
    focus(QStringLiteral("Send"), false);
    EXPECT_EQ(drive(TextInsertion::insertTextIntoFocusedField(QStringLiteral("lost words"))),
              std::optional<QString>(QStringLiteral("No writable field has focus — the text was copied to the clipboard.")));
    EXPECT_EQ(Clipboard::shared().text(), QStringLiteral("lost words"));
}

TEST_F(LiveWriterOnDesktop, MarksTextCopiedFromAPasswordFieldAsConcealed)
{
    // Copied first with an ordinary field in focus, to show that the mark is absent unless a
    // password field calls for it.
    drive(TextInsertion::copyTextToClipboard(QStringLiteral("plain")));
    EXPECT_FALSE(Clipboard::shared().formats().contains(QString::fromLatin1(Clipboard::kConcealedType)));
    EXPECT_EQ(Clipboard::shared().text(), QStringLiteral("plain"));

    focus(QStringLiteral("password"));
    EXPECT_TRUE(drive(TextInsertion::focusedFieldIsSecure()));
    // The focused field is what makes the difference: the call is the same as above, but now the
    // concealed type and the password hint are offered beside the text, which itself stays
    // readable.
    drive(TextInsertion::copyTextToClipboard(QStringLiteral("hunter2")));
    const QStringList formats = Clipboard::shared().formats();
    EXPECT_TRUE(formats.contains(QString::fromLatin1(Clipboard::kConcealedType))) << formats.join(u' ').toStdString();
    EXPECT_EQ(Clipboard::shared().data(QString::fromLatin1(Clipboard::kPasswordHint)), QByteArrayLiteral("secret"));
    EXPECT_EQ(Clipboard::shared().text(), QStringLiteral("hunter2"));
}

} // namespace
} // namespace vorlex
