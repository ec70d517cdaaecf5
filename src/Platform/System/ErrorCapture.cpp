/*
 * Builds "$exception" events and passes them to whichever client is installed. A describer in the
 * header reduces the error to type and text, the call site's function name is shortened to a
 * label, and both go into a nested property map that captureErrorDescription() hands over. The
 * only shared state is one atomic client pointer, which this code does not own.
 */
#include <atomic>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>

#include "Platform/System/Analytics.h"
#include "Platform/System/ErrorCapture.h"

namespace {
std::atomic<Analytics*> g_client { nullptr };
} // namespace

namespace ErrorCaptureDetail {
QString unqualifiedTypeName(const std::type_info& type)
{
    int status = 0;
    // __cxa_demangle() allocates with malloc, hence std::free as the deleter. If demangling fails,
    // the raw type name is used.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled.get() : type.name());
    const qsizetype colons = name.lastIndexOf(QLatin1String("::"));
    return colons >= 0 ? name.mid(colons + 2) : name;
}
} // namespace ErrorCaptureDetail

QString reportingFunctionLabel(std::string_view pretty)
{
    // Find the parameter list's opening parenthesis: the first '(' at template depth 0.
    int depth = 0;
    // Parentheses inside template arguments do not count: in "std::function<void(int)> A::b(int)"
    // the first '(' is at depth 1, so the one after b is found.
    std::size_t open = std::string_view::npos;
    for (std::size_t i = 0; i < pretty.size(); ++i) {
        const char c = pretty[i];
        if (c == '<')
            ++depth;
        else if (c == '>')
            --depth;
        else if (c == '(' && depth == 0) {
            open = i;
            break;
        }
    }
    if (open == std::string_view::npos)
        return QString::fromUtf8(pretty.data(), static_cast<qsizetype>(pretty.size()));
    // The parameter list ends at its matching ')'.
    std::size_t close = open;
    // Counting nested pairs keeps a function-pointer parameter whole: "run(void (*)(int))" ends at
    // its last ')'.
    int parens = 0;
    for (std::size_t i = open; i < pretty.size(); ++i) {
        if (pretty[i] == '(')
            ++parens;
        else if (pretty[i] == ')' && --parens == 0) {
            close = i;
            break;
        }
    }
    std::string_view head = pretty.substr(0, open);
    // The name starts after the last "::" or the last space, whichever is later. In "void
    // ScreenRecorder::stopRecording()" these give 21 and 5, so the label starts at 21; a free
    // function has only the space.
    const std::size_t nameStart = [&] {
        const std::size_t colons = head.rfind("::");
        const std::size_t space = head.rfind(' ');
        std::size_t start = 0;
        if (colons != std::string_view::npos)
            start = colons + 2;
        if (space != std::string_view::npos && space + 1 > start)
            start = space + 1;
        return start;
    }();
    // Stopping at the closing parenthesis drops what follows the parameters, such as a trailing
    // "const".
    const std::string_view label = pretty.substr(nameStart, close + 1 - nameStart);
    return QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
}

QVariantMap exceptionEventProperties(const ErrorDescription& error, const QString& context,
    const QMap<QString, QString>& properties, const QString& file, const QString& function, int line)
{
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    const QString filename = slash >= 0 ? file.mid(slash + 1) : file;

    const QVariantMap frame { { QStringLiteral("platform"), QStringLiteral("custom") },
        { QStringLiteral("lang"), QStringLiteral("cpp") }, { QStringLiteral("function"), function },
        { QStringLiteral("filename"), filename }, { QStringLiteral("lineno"), line },
        { QStringLiteral("in_app"), true } };
    const QVariantMap record { { QStringLiteral("type"), error.type }, { QStringLiteral("value"), error.value },
        { QStringLiteral("mechanism"),
            QVariantMap { { QStringLiteral("handled"), true }, { QStringLiteral("synthetic"), false } } },
        { QStringLiteral("stacktrace"),
            QVariantMap { { QStringLiteral("type"), QStringLiteral("raw") },
                { QStringLiteral("frames"), QVariantList { frame } } } } };

    QVariantMap event { { QStringLiteral("context"), context },
        { QStringLiteral("$exception_list"), QVariantList { record } } };
    // The caller's properties win over the helper's own keys.
    for (auto it = properties.begin(); it != properties.end(); ++it)
        event.insert(it.key(), it.value());
    return event;
}

void setErrorCaptureClient(Analytics* client)
{
    // Release pairs with the acquire load in captureErrorDescription(), so a thread that sees the
    // pointer also sees the client's construction finished.
    g_client.store(client, std::memory_order_release);
}

void captureErrorDescription(const ErrorDescription& error, const QString& context,
    const QMap<QString, QString>& properties, const QString& file, const QString& function, int line)
{
    // A single load serves both the null test and the call, so a concurrent reset cannot turn the
    // pointer null in between. With no client, the property map is not even built.
    if (Analytics* client = g_client.load(std::memory_order_acquire))
        client->capture(
            QStringLiteral("$exception"), exceptionEventProperties(error, context, properties, file, function, line));
}
