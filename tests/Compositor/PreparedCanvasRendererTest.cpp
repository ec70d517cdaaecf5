// A canvas renderer made ahead on a thread of its own is taken, current, by
// the thread that draws with it; later takers make their own; one never taken
// goes with its preparation. On Mesa's software renderer.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "Compositor/CanvasRenderer.h"
#include "Compositor/PreparedCanvasRenderer.h"
#include "Support/Wait.h"

TEST(PreparedCanvasRendererTest, TakenOnceAndCurrentWhereTakenLaterTakersMakeTheirOwn)
{
    auto prepared = PreparedCanvasRenderer::start();
    std::unique_ptr<CanvasRenderer> first;
    bool currentThere = false;
    std::thread render([&] {
        first = prepared->take();
        currentThere = first && first->context().isCurrent();
        if (first)
            first->doneCurrent();
    });
    render.join();
    ASSERT_TRUE(first);
    EXPECT_TRUE(currentThere);
    EXPECT_TRUE(prepared->isSpent());

    std::unique_ptr<CanvasRenderer> second = prepared->take();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->context().isCurrent());
    EXPECT_NE(&second->context(), &first->context());
    second.reset();
    ASSERT_TRUE(first->makeCurrent());
    first.reset();

    // Let go before anyone took it: the making is waited for and its
    // renderer released.
    auto untaken = PreparedCanvasRenderer::start();
    EXPECT_FALSE(untaken->isSpent());
    untaken.reset();
}

namespace {

constexpr char kEndingChild[] = "NORVELLA_ENDS_WHILE_MAKING";

} // namespace

// A process that ends while its renderer is still being made ends, and
// cleanly. The making loads the GPU driver and compiles with it; an exit()
// that runs the destructors of the driver's libraries while they are still
// in use crashes, or leaves the making's thread stuck, and exit() waiting on
// it for ever. The child processes end at different moments of the making.
TEST(PreparedCanvasRendererTest, AProcessEndingWhileARendererIsMadeEnds)
{
    if (const char* delay = std::getenv(kEndingChild)) {
        static auto prepared = PreparedCanvasRenderer::start();
        // The moment of the making this child ends at: a stimulus, not a
        // wait for an event (nothing tells when the driver's setup is half
        // done).
        std::this_thread::sleep_for(std::chrono::microseconds(std::atoi(delay)));
        PreparedCanvasRenderer::waitForMakingsUnderWay();
        std::exit(0);
    }
    // Each child ends at its own moment of the making, which takes a few
    // hundred milliseconds; they run a batch at a time.
    constexpr int kStepUs = 20000;
    constexpr int kChildren = 40;
    constexpr int kBatch = 8;
    for (int first = 0; first < kChildren; first += kBatch) {
        std::vector<std::unique_ptr<QProcess>> children;
        for (int i = first; i < first + kBatch; ++i) {
            auto child = std::make_unique<QProcess>();
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QString::fromLatin1(kEndingChild), QString::number(i * kStepUs));
            child->setProcessEnvironment(environment);
            child->start(QStringLiteral("/proc/self/exe"),
                { QStringLiteral("--gtest_filter=PreparedCanvasRendererTest.AProcessEndingWhileARendererIsMadeEnds") });
            ASSERT_TRUE(child->waitForStarted(kHangDeadlineMs));
            children.push_back(std::move(child));
        }
        for (int i = first; i < first + kBatch; ++i) {
            QProcess& child = *children[i - first];
            const bool ended = child.waitForFinished(kHangDeadlineMs);
            EXPECT_TRUE(ended) << "the child that ended " << i * kStepUs / 1000 << " ms into the making hangs";
            if (!ended)
                child.kill();
            else
                EXPECT_TRUE(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
                    << "the child that ended " << i * kStepUs / 1000
                    << " ms into the making: " << (child.exitStatus() == QProcess::CrashExit ? "crashed" : "exit code ")
                    << (child.exitStatus() == QProcess::CrashExit ? "" : std::to_string(child.exitCode()));
        }
    }
}
