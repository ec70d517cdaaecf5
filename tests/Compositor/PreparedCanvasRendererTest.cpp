// A canvas renderer made ahead on a thread of its own is taken, current, by
// the thread that draws with it; later takers make their own; one never taken
// goes with its preparation. On Mesa's software renderer.
#include <thread>

#include <gtest/gtest.h>

#include "Compositor/CanvasRenderer.h"
#include "Compositor/PreparedCanvasRenderer.h"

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
