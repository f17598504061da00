#include "meetings/SpeakerNameSampler.h"

#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "support/DesktopFixture.h"
#include "support/ManualClock.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

namespace vorlex {
namespace {

using namespace std::chrono_literals;
using test::DesktopFixture;

int samplerLogLines(const QString& text)
{
    flushLog();
    QFile log(Paths::logFile());
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    return int(QString::fromUtf8(log.readAll()).count(text));
}

// A sampler on the manual clock, reading the tree fixture's speaker label.
class SamplerOnTree : public testing::Test {
protected:
    void open(const QString& where, bool trusted = true)
    {
        fixture = DesktopFixture::start(DesktopFixture::Toolkit::tree, {QStringLiteral("--speaker"), where});
        ASSERT_TRUE(fixture);
        const qint64 pid = fixture->pid();
        sampler = std::make_unique<SpeakerNameSampler>(SpeakerNameSampler::Peers{
            [trusted]() -> QCoro::Task<bool> { co_return trusted; },
            [pid](const QString& bundleID) -> std::optional<qint64> {
                return bundleID == QStringLiteral("tree") ? std::optional<qint64>(pid) : std::nullopt;
            }});
        sampler->onSampled = [this] { ++sampled; };
        started = clock.now();
        sampler->start(QStringLiteral("tree"), started);
        serveUntil([] { return true; });
    }

    // Runs the loop until done holds; on a real-time safety deadline only.
    bool serveUntil(const std::function<bool()>& done, const std::function<void()>& meanwhile = {})
    {
        QElapsedTimer safety;
        safety.start();
        QEventLoop loop;
        do {
            loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
            if (meanwhile)
                meanwhile();
        } while (!done() && safety.elapsed() < 15000);
        return done();
    }

    // One tick: the clock moves to it, no further (the walk's time-outs lie beyond), and the
    // loop runs until the walk has ended.
    bool tick()
    {
        const int before = sampled;
        const qint64 interval = SpeakerNameSampler::interval.count();
        clock.advance(std::chrono::milliseconds(interval - started.msecsTo(clock.now()) % interval));
        return serveUntil([&] { return sampled > before; });
    }

    bool label(const QString& text) { return fixture->call(QStringLiteral("SetLabel"), {text}); }

    test::ManualClock clock;
    QDateTime started;
    std::unique_ptr<DesktopFixture> fixture;
    std::unique_ptr<SpeakerNameSampler> sampler;
    int sampled = 0;
};

TEST_F(SamplerOnTree, FindsTheLabelAtDepthThreeAndMarksChangesOfSpeaker)
{
    open(QStringLiteral("3,2"));
    ASSERT_TRUE(sampler->isSampling());
    ASSERT_TRUE(label(QStringLiteral("Dana Lee is speaking")));
    ASSERT_TRUE(tick());
    ASSERT_EQ(sampler->marks().size(), 1u);
    EXPECT_EQ(sampler->marks()[0].name, QStringLiteral("Dana Lee"));
    EXPECT_DOUBLE_EQ(sampler->marks()[0].time, 2.0);

    // A, nothing, A: still one mark; then B and A again: three.
    ASSERT_TRUE(label(QString()));
    ASSERT_TRUE(tick());
    ASSERT_TRUE(label(QStringLiteral("Dana Lee is speaking")));
    ASSERT_TRUE(tick());
    EXPECT_EQ(sampler->marks().size(), 1u);
    ASSERT_TRUE(label(QStringLiteral("Deniz konuşuyor")));
    ASSERT_TRUE(tick());
    ASSERT_TRUE(label(QStringLiteral("Dana Lee is speaking")));
    ASSERT_TRUE(tick());
    ASSERT_EQ(sampler->marks().size(), 3u);
    EXPECT_EQ(sampler->marks()[1].name, QStringLiteral("Deniz"));
    EXPECT_DOUBLE_EQ(sampler->marks()[2].time, 10.0);

    // The text of a Text interface is read too.
    ASSERT_TRUE(label(QString()));
    ASSERT_TRUE(fixture->call(QStringLiteral("SetLabelText"), {QStringLiteral("Ayşe is talking")}));
    ASSERT_TRUE(tick());
    ASSERT_EQ(sampler->marks().size(), 4u);
    EXPECT_EQ(sampler->marks()[3].name, QStringLiteral("Ayşe"));

    sampler->stop();
    EXPECT_FALSE(sampler->isSampling());
    EXPECT_TRUE(sampler->marks().empty());
}

TEST_F(SamplerOnTree, LabelsWithinTwelveLevelsAndFortyShowingChildren)
{
    struct Case {
        const char* where;
        bool found;
    };
    for (const Case& c : std::vector<Case>{
             {"11,0", true},   // the deepest level walked
             {"12,0", false},  // one deeper
             {"2,39", true},   // the 40th child
             {"2,40", false},  // the 41st
             {"2,0,50", true}, // children that are not showing do not count while others do
         }) {
        open(QString::fromLatin1(c.where));
        ASSERT_TRUE(label(QStringLiteral("Dana Lee is speaking")));
        ASSERT_TRUE(tick()) << c.where;
        EXPECT_EQ(sampler->marks().size(), c.found ? 1u : 0u) << c.where;
        sampler.reset();
        fixture.reset();
    }
}

TEST_F(SamplerOnTree, WithoutAccessibilityOrApplicationNothingSamples)
{
    const QString skipped = QStringLiteral("Konuşmacı adı örnekleme atlandı: erişilebilirlik izni yok.");
    const int before = samplerLogLines(skipped);
    open(QStringLiteral("3,0"));
    // An application that is not running: no sampling, and no line.
    sampler->start(QStringLiteral("elsewhere"), clock.now());
    serveUntil([] { return true; });
    EXPECT_FALSE(sampler->isSampling());
    EXPECT_EQ(samplerLogLines(skipped), before);

    sampler.reset();
    fixture.reset();
    open(QStringLiteral("3,0"), false);
    EXPECT_FALSE(sampler->isSampling());
    EXPECT_EQ(samplerLogLines(skipped), before + 1);
}

TEST_F(SamplerOnTree, AStoppedApplicationTimesOutWhileTheLoopServes)
{
    open(QStringLiteral("3,0"));
    ASSERT_TRUE(label(QStringLiteral("Dana Lee is speaking")));
    fixture->pause();
    int fired = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] { ++fired; });
    beat.start(10);

    const int before = sampled;
    clock.advance(SpeakerNameSampler::interval);
    // The walk waits on the application, and the loop serves the timer meanwhile.
    const int firedBefore = fired;
    ASSERT_TRUE(serveUntil([&] { return fired >= firedBefore + 5; }));
    EXPECT_EQ(sampled, before) << "the walk ended before its time-out";
    // Its time-out runs on the clock: the tick ends without a name.
    clock.advance(SpeakerNameSampler::timeout);
    ASSERT_TRUE(serveUntil([&] { return sampled > before; }));
    EXPECT_TRUE(sampler->marks().empty());

    fixture->resume();
    ASSERT_TRUE(tick());
    EXPECT_EQ(sampler->marks().size(), 1u);
}

TEST_F(SamplerOnTree, StopCancelsAWalkInProgress)
{
    open(QStringLiteral("3,0"));
    ASSERT_TRUE(label(QStringLiteral("Dana Lee is speaking")));
    fixture->pause();
    clock.advance(SpeakerNameSampler::interval);
    serveUntil([] { return true; });
    sampler->stop();
    fixture->resume();
    clock.advance(SpeakerNameSampler::timeout * 4);
    serveUntil([] { return true; });
    EXPECT_EQ(sampled, 0);
    EXPECT_TRUE(sampler->marks().empty());
    EXPECT_FALSE(sampler->isSampling());
}

} // namespace
} // namespace vorlex
