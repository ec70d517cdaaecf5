/*
 * Follows an error from the place that reports it to the "$exception" event it becomes. The
 * fixture installs a recording client for the whole process, so captures made by free functions
 * such as stopRecording() end up in m_analytics, where the tests read them back. Two fixture tests
 * build the property map directly instead and look only at its contents. The last two tests need
 * no client: they cover how a standard exception and a compiler's function signature are cut down
 * to short labels.
 */
#include <stdexcept>

#include <gtest/gtest.h>

#include "Platform/System/Analytics.h"
#include "Platform/System/ErrorCapture.h"

namespace {
// The event is built from these two members: typeName comes back as the record's type and
// debugDescription() as its value.
struct CameraCaptureError {
    static constexpr std::string_view typeName = "CameraCaptureError";
    std::string debugDescription() const { return "deviceNotFound"; }
};

// The client is set through a free function and outlives the fixture, so TearDown clears it before
// m_analytics is destroyed.
class ErrorCaptureTest : public ::testing::Test {
protected:
    void SetUp() override { setErrorCaptureClient(&m_analytics); }
    void TearDown() override { setErrorCaptureClient(nullptr); }
    RecordingAnalytics m_analytics;
};

// The frame is expected to name the function that calls captureError(), so renaming this one or
// wrapping the call changes the tested label.
void stopRecording()
{
    captureError(CameraCaptureError {}, QStringLiteral("stop_capture"));
}
} // namespace

TEST_F(ErrorCaptureTest, EventCarriesContextAndOneFrameFromTheCallSite)
{
    stopRecording();
    const auto events = m_analytics.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "$exception");
    const QVariantMap props = events[0].properties;
    // A QVariantMap returns its keys sorted, and "$" sorts before "c". Comparing the whole list
    // also proves that no other key was added.
    EXPECT_EQ(props.keys(), (QStringList { "$exception_list", "context" }));
    EXPECT_EQ(props["context"].toString(), "stop_capture");

    const QVariantList list = props["$exception_list"].toList();
    ASSERT_EQ(list.size(), 1);
    const QVariantMap record = list[0].toMap();
    EXPECT_EQ(record["type"].toString(), "CameraCaptureError");
    EXPECT_EQ(record["value"].toString(), "deviceNotFound");
    const QVariantMap mechanism = record["mechanism"].toMap();
    // toBool() and toInt() convert from other types as well, so the stored type is checked
    // separately.
    EXPECT_EQ(mechanism["handled"].typeId(), QMetaType::Bool);
    EXPECT_TRUE(mechanism["handled"].toBool());
    EXPECT_FALSE(mechanism["synthetic"].toBool());
    const QVariantMap stack = record["stacktrace"].toMap();
    EXPECT_EQ(stack["type"].toString(), "raw");
    const QVariantList frames = stack["frames"].toList();
    ASSERT_EQ(frames.size(), 1);
    const QVariantMap frame = frames[0].toMap();
    EXPECT_EQ(frame["platform"].toString(), "custom");
    EXPECT_EQ(frame["lang"].toString(), "cpp");
    EXPECT_EQ(frame["function"].toString(), "stopRecording()");
    EXPECT_EQ(frame["filename"].toString(), "ErrorCaptureTest.cpp");
    EXPECT_EQ(frame["lineno"].typeId(), QMetaType::Int);
    // Only the sign is checked, so that edits above the call do not break the test.
    EXPECT_GT(frame["lineno"].toInt(), 0);
    EXPECT_EQ(frame["in_app"].typeId(), QMetaType::Bool);
    EXPECT_TRUE(frame["in_app"].toBool());
}

TEST_F(ErrorCaptureTest, CallerPropertiesMergeAndReplaceHelperKeys)
{
    const ErrorDescription error { "E", "v" };
    QVariantMap props = exceptionEventProperties(error, "ctx", { { "phase", "finish" } }, "File.cpp", "f()", 3);
    EXPECT_EQ(props["phase"].toString(), "finish");
    EXPECT_EQ(props["context"].toString(), "ctx");

    // The caller's keys win over the helper's own, even over the exception list, which becomes a
    // plain string here.
    props = exceptionEventProperties(
        error, "ctx", { { "context", "other" }, { "$exception_list", "x" } }, "a/b/File.cpp", "f()", 3);
    EXPECT_EQ(props["context"].toString(), "other");
    EXPECT_EQ(props["$exception_list"].toString(), "x");
}

TEST_F(ErrorCaptureTest, FilenameIsLastPathComponentOrWholeName)
{
    const ErrorDescription error { "E", "v" };
    auto frameOf = [&](const QString& file) {
        const QVariantMap props = exceptionEventProperties(error, "c", {}, file, "f()", 1);
        return props["$exception_list"].toList()[0].toMap()["stacktrace"].toMap()["frames"].toList()[0].toMap();
    };
    EXPECT_EQ(frameOf("/src/Recording/ScreenRecorder.cpp")["filename"].toString(), "ScreenRecorder.cpp");
    EXPECT_EQ(frameOf("Bare.cpp")["filename"].toString(), "Bare.cpp");
}

// Repeated reports are not merged, and equal properties mean that nothing varying, such as a time
// or a counter, is put into them.
TEST_F(ErrorCaptureTest, TwoReportsGiveTwoIdenticalEvents)
{
    for (int i = 0; i < 2; ++i)
        captureErrorDescription({ "E", "v" }, "c", {}, "F.cpp", "f()", 7);
    const auto events = m_analytics.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].properties, events[1].properties);
}

TEST(ErrorDescriptionTest, DescribesStandardErrors)
{
    const ErrorDescription e = describeError(std::runtime_error("disk full"));
    EXPECT_EQ(e.type, "runtime_error");
    EXPECT_EQ(e.value, "disk full");
}

TEST(ReportingFunctionLabelTest, ReducesPrettyNames)
{
    // The return type and the qualifiers go, the parameter list stays whole. Cutting at the last
    // "::" would not do: the row with ns::build would give "vector<int>)".
    const std::pair<const char*, const char*> cases[] = {
        { "void ScreenRecorder::stopRecording()", "stopRecording()" },
        { "QCoro::Task<void> ScreenRecorder::startRecording()", "startRecording()" },
        { "void StreamingUploader::uploadPart(const QByteArray&, int)", "uploadPart(const QByteArray&, int)" },
        { "std::map<int, int> ns::build(std::vector<int>)", "build(std::vector<int>)" },
        { "int main(int, char**)", "main(int, char**)" },
    };
    for (const auto& [pretty, label] : cases)
        EXPECT_EQ(reportingFunctionLabel(pretty), label) << pretty;
}
