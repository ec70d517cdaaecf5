// What the application's log categories let through: a release build prints
// no debug lines unless someone asks for them (QT_LOGGING_RULES or filter
// rules); information, warnings and errors always show.
#include <QLoggingCategory>

#include <gtest/gtest.h>

#include "Platform/System/Log.h"

TEST(LogTest, DebugLinesShowOnlyInDebugBuildsOrWhenAskedFor)
{
    const QLoggingCategory* categories[] = { &Log::recording(), &Log::timeline(), &Log::compositor(), &Log::exporting(),
        &Log::auth(), &Log::blurredBackgroundGenerator() };
    for (const QLoggingCategory* category : categories) {
#ifdef NDEBUG
        EXPECT_FALSE(category->isDebugEnabled()) << category->categoryName();
#else
        EXPECT_TRUE(category->isDebugEnabled()) << category->categoryName();
#endif
        EXPECT_TRUE(category->isInfoEnabled()) << category->categoryName();
        EXPECT_TRUE(category->isWarningEnabled()) << category->categoryName();
        EXPECT_TRUE(category->isCriticalEnabled()) << category->categoryName();
    }
    QLoggingCategory::setFilterRules(QStringLiteral("digital.zarne.norvella.Compositor.debug=true"));
    EXPECT_TRUE(Log::compositor().isDebugEnabled());
    QLoggingCategory::setFilterRules(QString());
}
