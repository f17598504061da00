// The tour's Grant buttons against a real sound server: the one of the test, and none at all.
#include "guides/OnboardingView.h"

#include "foundation/SettingsStore.h"
#include "state/AppState.h"
#include "support/PrivateSoundServer.h"
#include "support/RunTask.h"
#include "support/ScopedEnvironment.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

[[maybe_unused]] testing::Environment* const soundServer = testing::AddGlobalTestEnvironment(new test::PrivateSoundServer);

class TourGrantsTest : public testing::Test {
protected:
    TourGrantsTest()
    {
        actions.openPermission = [this](Permissions::SettingsPane pane) { calls << QStringLiteral("pane %1").arg(int(pane)); };
        actions.refreshPermissions = [this] { calls << QStringLiteral("refresh"); };
    }

    SettingsStore settings{test::TemporaryHome::path() + QStringLiteral("/grant-settings.json")};
    AppState state{settings};
    NotchActions actions;
    QStringList calls;
};

TEST_F(TourGrantsTest, MicrophoneThereOnlyRefreshes)
{
    ASSERT_TRUE(test::PrivateSoundServer::instance().failure().isEmpty())
        << test::PrivateSoundServer::instance().failure().toStdString();
    test::ScopedEnvironment pulse{{"PULSE_SERVER", test::PrivateSoundServer::instance().address().toUtf8()}};
    OnboardingView view(state, actions);
    test::runTask(view.grantMicrophone().finished(), 10s);
    EXPECT_EQ(calls, QStringList{QStringLiteral("refresh")}) << "the pipe source is a microphone: no pane";
}

TEST_F(TourGrantsTest, MissingMicrophoneAndModelOpenTheirPanesThenRefresh)
{
    const QByteArray home = test::TemporaryHome::path().toUtf8();
    test::ScopedEnvironment nothing{{"PULSE_SERVER", "unix:" + home + "/no-sound-server"},
                                    {"XDG_DATA_DIRS", home + "/no-data"}};
    OnboardingView view(state, actions);
    test::runTask(view.grantMicrophone().finished(), 10s);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("pane %1").arg(int(Permissions::SettingsPane::microphone)),
                                  QStringLiteral("refresh")}));
    calls.clear();
    test::runTask(view.grantSpeech().finished(), 10s);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("pane %1").arg(int(Permissions::SettingsPane::speechRecognition)),
                                  QStringLiteral("refresh")}));

    // Accessibility and screen recording go to the shell's opener, which switches accessibility on.
    calls.clear();
    view.grant(0);
    view.grant(3);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("pane %1").arg(int(Permissions::SettingsPane::accessibility)),
                                  QStringLiteral("pane %1").arg(int(Permissions::SettingsPane::screenRecording))}));
}

} // namespace
