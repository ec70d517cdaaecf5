#include "Platform/System/Log.h"

namespace Log {
namespace {
// Debug lines are a developer's: a release build's categories start at info,
// so what a person sees on stderr or in the journal is what may concern them.
// QT_LOGGING_RULES ("digital.zarne.norvella.*.debug=true") still turns them
// on in any build, and so does QLoggingCategory::setFilterRules.
#ifdef NDEBUG
constexpr QtMsgType kLeastShown = QtInfoMsg;
#else
constexpr QtMsgType kLeastShown = QtDebugMsg;
#endif
} // namespace

// Q_LOGGING_CATEGORY defines function-local statics, whose initialisation the
// language makes thread-safe, so concurrent first uses share one category.
Q_LOGGING_CATEGORY(recordingCategory, "digital.zarne.norvella.Recording", kLeastShown)
Q_LOGGING_CATEGORY(timelineCategory, "digital.zarne.norvella.Timeline", kLeastShown)
Q_LOGGING_CATEGORY(compositorCategory, "digital.zarne.norvella.Compositor", kLeastShown)
Q_LOGGING_CATEGORY(exportCategory, "digital.zarne.norvella.Export", kLeastShown)
Q_LOGGING_CATEGORY(authCategory, "digital.zarne.norvella.Auth", kLeastShown)
Q_LOGGING_CATEGORY(blurredBackgroundCategory, "app.norvella.BlurredBackgroundGenerator", kLeastShown)

const QLoggingCategory& recording()
{
    return recordingCategory();
}
const QLoggingCategory& timeline()
{
    return timelineCategory();
}
const QLoggingCategory& compositor()
{
    return compositorCategory();
}
const QLoggingCategory& exporting()
{
    return exportCategory();
}
const QLoggingCategory& auth()
{
    return authCategory();
}
const QLoggingCategory& blurredBackgroundGenerator()
{
    return blurredBackgroundCategory();
}
} // namespace Log
