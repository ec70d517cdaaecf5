// The error value of every media-layer operation (writers, assets, readers,
// thumbnails). Plain C++; no FFmpeg type leaks through it.
#pragma once

#include <string>
#include <string_view>

enum class MediaErrorKind {
    FileExists, // a writer never overwrites a file that is already there
    CannotCreateFile, // missing folder, no permission, full disk at open
    CannotOpenFile, // missing or unreadable media file
    NoSuchTrack,
    UnsupportedFormat, // a stream or settings this layer cannot handle
    InvalidArgument,
    InvalidState, // a call the object's status does not allow
    NoSessionStarted, // finished without any sample time to anchor the file
    EncoderFailed,
    DecoderFailed,
    WriteFailed, // I/O failure while writing (disk full, file gone)
    ReadFailed,
    Cancelled,
};

struct MediaError {
    MediaErrorKind kind = MediaErrorKind::InvalidState;
    std::string message; // user-readable, says what failed and where
    int code = 0; // the library's error number when one caused it, else 0

    static constexpr std::string_view typeName = "MediaError";
    static constexpr std::string_view domain = "NorvellaMediaErrorDomain";

    // What messages show to a person.
    const std::string& localizedDescription() const { return message; }
    // "writeFailed(-28): ..." for logs and error reports.
    std::string debugDescription() const;
    static std::string_view kindName(MediaErrorKind kind);
};
