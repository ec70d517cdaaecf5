#include "Platform/System/Log.h"

namespace Log {
// Q_LOGGING_CATEGORY defines function-local statics, whose initialisation the
// language makes thread-safe, so concurrent first uses share one category.
Q_LOGGING_CATEGORY(recordingCategory, "digital.zarne.norvella.Recording")
Q_LOGGING_CATEGORY(timelineCategory, "digital.zarne.norvella.Timeline")
Q_LOGGING_CATEGORY(compositorCategory, "digital.zarne.norvella.Compositor")
Q_LOGGING_CATEGORY(exportCategory, "digital.zarne.norvella.Export")
Q_LOGGING_CATEGORY(authCategory, "digital.zarne.norvella.Auth")
Q_LOGGING_CATEGORY(blurredBackgroundCategory, "app.norvella.BlurredBackgroundGenerator")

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
