// What the main-thread benchmarks of the timeline player share: a builder
// that answers every build at once with a failure (so the player's own work
// is what is timed, not a composition), and a main() with a Qt application
// whose player logs are off (the failed rebuilds are not what is measured).
#pragma once

#include <QCoreApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

#include "Timeline/TimelinePlayerServices.h"

class AnsweringBuilder final : public TimelineCompositionBuilder {
public:
    QCoro::Task<CompositionBuildOutcome> build(
        SessionInfo, CompositionBuilder::BuildOptions, CompositionBuilder::BuildContext) override
    {
        co_return std::unexpected(CompositionError { CompositionError::Kind::missingFile, "screen.mov", {} });
    }
};

inline int runQuietPlayerBenchmarks(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("digital.zarne.norvella.*=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
