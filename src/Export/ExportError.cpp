/*
 * Builds two texts for each export error: a sentence for a person and a short form for
 * diagnostics. The two plain structs word their own, while the run error passes the call to the
 * error its variant holds.
 */
#include "Export/ExportError.h"

std::string ExportError::localizedDescription() const
{
    switch (kind) {
    case Kind::exportFailed:
        return "Export failed: " + message;
    case Kind::noVideo:
        return "No video file found to export";
    case Kind::cancelled:
        return "Export was cancelled";
    }
    // Reached only if kind holds a value outside the enum.
    return {};
}

std::string ExportError::debugDescription() const
{
    switch (kind) {
    case Kind::exportFailed:
        return "exportFailed(" + message + ")";
    case Kind::noVideo:
        return "noVideo";
    case Kind::cancelled:
        return "cancelled";
    }
    return {};
}

std::string ExportFileError::localizedDescription() const
{
    return "Cannot " + action + " \u201C" + path.string() + "\u201D: " + code.message();
}

std::string ExportFileError::debugDescription() const
{
    return action + "(" + std::to_string(code.value()) + "): " + path.string();
}

std::string ExportRunError::localizedDescription() const
{
    // The std::string wrapper gives the lambda one return type for every alternative, as
    // std::visit requires.
    return std::visit([](const auto& e) { return std::string(e.localizedDescription()); }, error);
}

std::string ExportRunError::debugDescription() const
{
    return std::visit([](const auto& e) { return std::string(e.debugDescription()); }, error);
}
