// captureError(): turns an unexpected error into one "$exception" usage event
// with a context label, the error's type and plain description, a one-frame
// stack trace of the reporting call site and the caller's string properties,
// and hands it to the client the application installed at start-up
// (setErrorCaptureClient). User-visible handling stays with the caller. Any
// thread.
//
// An error type takes part by offering
//     static constexpr std::string_view typeName = "CameraCaptureError";
//     std::string debugDescription() const;   // e.g. "deviceNotFound" or "writeFailed(28)"
// std::exception and std::error_code are understood as they are.
#pragma once

#include <concepts>
#include <exception>
#include <source_location>
#include <string>
#include <string_view>
#include <system_error>
#include <typeinfo>

#include <QMap>
#include <QString>
#include <QVariantMap>

class Analytics;

struct ErrorDescription {
    QString type; // unqualified type name
    QString value; // plain description, not the localised message
};

template <class E>
concept DescribedError = requires(const E& e)
{
    {
        E::typeName
        } -> std::convertible_to<std::string_view>;
    {
        e.debugDescription()
        } -> std::convertible_to<std::string>;
};

namespace ErrorCaptureDetail {
QString unqualifiedTypeName(const std::type_info& type);
} // namespace ErrorCaptureDetail

template <DescribedError E> ErrorDescription describeError(const E& error)
{
    const std::string_view name = E::typeName;
    return { QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
        QString::fromStdString(error.debugDescription()) };
}

inline ErrorDescription describeError(const std::exception& error)
{
    return { ErrorCaptureDetail::unqualifiedTypeName(typeid(error)), QString::fromUtf8(error.what()) };
}

inline ErrorDescription describeError(const std::error_code& error)
{
    return { QStringLiteral("error_code"),
        QString::fromStdString(
            error.category().name() + std::string(":") + std::to_string(error.value()) + " " + error.message()) };
}

inline ErrorDescription describeError(const ErrorDescription& error)
{
    return error;
}

// The unqualified function name with its parameter list, from a compiler's
// pretty function name: "void ScreenRecorder::stopRecording()" -> "stopRecording()".
QString reportingFunctionLabel(std::string_view prettyFunction);

// The "$exception" properties, exactly as sent.
QVariantMap exceptionEventProperties(const ErrorDescription& error, const QString& context,
    const QMap<QString, QString>& properties, const QString& file, const QString& function, int line);

// The client the "$exception" events go to. The application's start-up
// installs its own client and takes it back (null) before that client goes;
// with none installed the events are dropped. Any thread.
void setErrorCaptureClient(Analytics* client);

// Builds the event and hands it to the installed client.
void captureErrorDescription(const ErrorDescription& error, const QString& context,
    const QMap<QString, QString>& properties, const QString& file, const QString& function, int line);

template <class E>
void captureError(const E& error, const QString& context, const QMap<QString, QString>& properties = {},
    std::source_location where = std::source_location::current())
{
    captureErrorDescription(describeError(error), context, properties, QString::fromUtf8(where.file_name()),
        reportingFunctionLabel(where.function_name()), static_cast<int>(where.line()));
}
