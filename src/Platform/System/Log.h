// The application's loggers: one QLoggingCategory per area, all under the
// application's identifier "digital.zarne.norvella", plus the blurred-background
// generator's own category under "app.norvella". Safe to use from any thread;
// each category is created once on first use.
#pragma once

#include <QLoggingCategory>

namespace Log {
const QLoggingCategory& recording();
const QLoggingCategory& timeline();
const QLoggingCategory& compositor();
const QLoggingCategory& exporting(); // category "Export" (export is a keyword)
const QLoggingCategory& auth();
const QLoggingCategory& blurredBackgroundGenerator();
} // namespace Log
