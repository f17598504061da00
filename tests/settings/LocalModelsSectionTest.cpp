// The on-device models card over the real manager, downloading from a model hub on 127.0.0.1,
// and the numbers it shows.
#include "foundation/AppSettings.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "llm/LocalModelManager.h"
#include "settings/SettingsNumbers.h"
#include "settings/SettingsView.h"
#include "settings/sections/LocalModelsSection.h"
#include "state/AppState.h"
#include "support/ManualClock.h"
#include "support/ModelHubTestServer.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"
#include "support/ScopedEnvironment.h"
#include "support/TestEnvironment.h"

#include <QtCore/QFileInfo>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

using namespace vorlex;
using namespace std::chrono_literals;

namespace {

using Kind = LocalModelManager::ModelState::Kind;
using Section = LocalModelsSection;

// The interface in Turkish for one test, from before the section reads the catalogue.
struct TurkishInterface {
    TurkishInterface() { Localization::shared().setLanguage(*AppLanguage::fromRawValue(QStringLiteral("tr"))); }
    ~TurkishInterface() { Localization::shared().setLanguage(*AppLanguage::fromRawValue(QStringLiteral("en"))); }
};

class LocalModelsSectionTest : public testing::Test {
protected:
    LocalModelsSectionTest()
    {
        auto& files = hub.repo(chosen).files;
        files["config.json"] = R"({"model_type": "qwen3"})";
        files["model.safetensors"] = QByteArray(200000, 'w');
        files["tokenizer.json"] = "{}";
        files["chat_template.jinja"] = "{{ messages }}";
    }

    QVariant role(int role, int row = 0) const { return section.data(section.index(row), role); }
    bool waitForEnd()
    {
        return test::processEventsUntil([&] { return manager.state(chosen).kind() != Kind::downloading; });
    }

    TurkishInterface turkish;
    const QString chosen = QString::fromLatin1(SettingsView::defaultLocalModel);
    test::ManualClock clock;
    test::ModelHubTestServer hub;
    test::ScopedEnvironment endpoint{{"HF_ENDPOINT", hub.endpoint().toUtf8()}};
    SettingsStore store{test::TemporaryHome::path() + QStringLiteral("/settings.json")};
    AppSettings settings{store};
    AppState state{store};
    SettingsView::Services services{&settings, nullptr, {}, {}};
    SettingsView view{state, nullptr, PermissionStatus{}, SettingsView::Actions{}, services};
    LocalModelManager manager;
    Section section{view, manager};
};

TEST_F(LocalModelsSectionTest, DownloadShowsProgressInItsRowOnlyThenCancelLeavesNoError)
{
    ASSERT_EQ(role(Section::IdRole), chosen);
    EXPECT_TRUE(section.noticeShown());
    EXPECT_EQ(role(Section::TrailingTextRole), LocalModel::catalogue().front().sizeText);

    auto stream = std::make_shared<test::ResponseStream>();
    hub.streamFile("model.safetensors", stream);
    QSignalSpy rows(&section, &QAbstractItemModel::dataChanged);
    section.download(0);
    EXPECT_EQ(role(Section::StateRole), "downloading");
    EXPECT_FALSE(section.noticeShown()) << "no notice while the chosen model downloads";
    ASSERT_TRUE(test::processEventsUntil([&] { return stream->isAttached(); }));
    stream->write(QByteArray(100000, 'w'));
    const QString part = LocalModelManager::modelsRoot() + QStringLiteral("/models--mlx-community--Qwen3-4B-4bit/incomplete/")
        + hub.repo(chosen).commit + QStringLiteral("/model.safetensors.part");
    ASSERT_TRUE(test::processEventsUntil([&] { return QFileInfo(part).size() == 100000; }));
    clock.advance(100ms);
    ASSERT_TRUE(test::processEventsUntil([&] { return manager.state(chosen).progress() > 0; }));
    const double progress = manager.state(chosen).progress();
    EXPECT_EQ(role(Section::ProgressRole).toDouble(), progress);
    EXPECT_EQ(role(Section::TrailingTextRole), SettingsNumbers::percent(progress, QStringLiteral("tr")));
    EXPECT_TRUE(role(Section::TrailingTextRole).toString().startsWith(QLatin1Char('%')));
    for (const QList<QVariant>& change : rows)
        EXPECT_EQ(change.at(0).toModelIndex().row(), 0) << "only the downloading row redraws";

    section.cancel(0);
    EXPECT_EQ(role(Section::StateRole), "notDownloaded");
    EXPECT_FALSE(role(Section::FailedRole).toBool());
    EXPECT_EQ(role(Section::DetailRole), LocalModel::catalogue().front().detail);
    EXPECT_TRUE(section.noticeShown());
}

TEST_F(LocalModelsSectionTest, AFailureShowsUntilTheNextDownloadAndDeleteTakesOneTap)
{
    hub.failFile("model.safetensors", 500);
    section.download(0);
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(role(Section::FailedRole).toBool());
    EXPECT_EQ(role(Section::DetailRole), manager.lastError().value(chosen));
    EXPECT_FALSE(role(Section::DetailRole).toString().isEmpty());

    // A model that is not on disk cannot be chosen.
    section.select(1);
    EXPECT_EQ(view.localModel(), chosen);

    section.download(0);
    EXPECT_FALSE(role(Section::FailedRole).toBool()) << "a new download clears the error";
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(role(Section::StateRole), "downloaded");
    EXPECT_TRUE(role(Section::DownloadedRole).toBool());
    EXPECT_EQ(role(Section::TrailingTextRole),
              SettingsNumbers::byteCount(manager.state(chosen).bytes(), QStringLiteral("tr")));
    EXPECT_FALSE(section.noticeShown());

    section.remove(0);
    EXPECT_EQ(role(Section::StateRole), "notDownloaded");
    EXPECT_TRUE(section.noticeShown()) << "the deleted model stays chosen";
    EXPECT_TRUE(role(Section::SelectedRole).toBool());
}

TEST(SettingsNumbersTest, SizesAndPercentagesInTheLocale)
{
    struct Case {
        int64_t bytes;
        const char* locale;
        const char* text;
    };
    const std::vector<Case> sizes{
        {0, "en", "0 bytes"},           {1, "en", "1 byte"},          {999, "en", "999 bytes"},
        {1000, "en", "1 KB"},           {512000, "en", "512 KB"},     {999600, "en", "1 MB"},
        {1500000, "en", "1.5 MB"},      {2300000000, "en", "2.3 GB"}, {2345678901, "en", "2.35 GB"},
        {2300000000, "de", "2,3 GB"},   {999999999, "en", "1 GB"},    {-5, "en", "0 bytes"},
    };
    for (const Case& c : sizes)
        EXPECT_EQ(SettingsNumbers::byteCount(c.bytes, QString::fromLatin1(c.locale)), QString::fromUtf8(c.text))
            << c.bytes << ' ' << c.locale;

    EXPECT_EQ(SettingsNumbers::percent(0.5, QStringLiteral("tr")), "%50");
    EXPECT_EQ(SettingsNumbers::percent(0.5, QStringLiteral("en")), "50%");
    EXPECT_EQ(SettingsNumbers::percent(0.996, QStringLiteral("en")), "100%");
    EXPECT_EQ(SettingsNumbers::percent(0.5, QStringLiteral("de")), QString::fromUtf8("50\u00a0%"));
}

} // namespace
