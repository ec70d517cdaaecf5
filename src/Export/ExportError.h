// How an export fails. ExportError holds the exporter's own failures (with
// the message a person reads); ExportRunError is what a run ends with: one of
// those, or the unchanged error of the layer that failed (the composition
// build, the media layer, the file system).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "Compositor/CompositionBuilder.h"
#include "Platform/Media/MediaError.h"

struct ExportError {
    enum class Kind { exportFailed, noVideo, cancelled };
    Kind kind = Kind::exportFailed;
    std::string message; // exportFailed only

    static ExportError exportFailed(std::string message) { return { Kind::exportFailed, std::move(message) }; }
    static ExportError noVideo() { return { Kind::noVideo, {} }; }
    static ExportError cancelled() { return { Kind::cancelled, {} }; }

    static constexpr std::string_view typeName = "ExportError";
    // "Export failed: <message>", "No video file found to export",
    // "Export was cancelled".
    std::string localizedDescription() const;
    std::string debugDescription() const;
    friend bool operator==(const ExportError&, const ExportError&) = default;
};

// A file-system failure of the run (checking the destination, moving the
// finished file into place, the sound passes' temporary files).
struct ExportFileError {
    std::filesystem::path path;
    std::error_code code;
    std::string action; // "replace", "write", ...

    static constexpr std::string_view typeName = "ExportFileError";
    // e.g. "Cannot replace “/x/out.mp4”: Permission denied".
    std::string localizedDescription() const;
    std::string debugDescription() const;
};

struct ExportRunError {
    std::variant<ExportError, CompositionError, MediaError, ExportFileError> error;

    ExportRunError(ExportError e)
        : error(std::move(e))
    {
    }
    ExportRunError(CompositionError e)
        : error(std::move(e))
    {
    }
    ExportRunError(MediaError e)
        : error(std::move(e))
    {
    }
    ExportRunError(ExportFileError e)
        : error(std::move(e))
    {
    }

    // The ExportError, when the run failed with one of its own.
    const ExportError* exportError() const { return std::get_if<ExportError>(&error); }
    bool isCancelled() const { return exportError() && exportError()->kind == ExportError::Kind::cancelled; }

    static constexpr std::string_view typeName = "ExportRunError";
    std::string localizedDescription() const;
    std::string debugDescription() const;
};
