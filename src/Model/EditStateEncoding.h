// "edits.json" as bytes, the one writer and reader of the edit document: the
// document pretty-printed (two spaces) with every object's keys in ascending
// order, unset fields left out (never null), and read all or nothing. Stored
// files and the peers that read them rely on these exact bytes. Pure
// functions with errors as values; the session loader does the file IO.
#pragma once

#include <string>
#include <string_view>

#include "Model/EditState.h"
#include "Model/Expected.h"

struct EditStateDecodeError {
    enum class Kind { invalidJson, invalidDocument };
    Kind kind;
    std::string detail; // where and why, e.g. "zoomRanges[2].scale: missing key"

    static constexpr std::string_view typeName = "EditStateDecodeError";
    // "invalidJson(...)" or "invalidDocument(...)".
    std::string debugDescription() const;
    // User-readable: "The edit history is not valid JSON: ..." and the like.
    std::string message() const;
};

struct EditStateEncodeError {
    std::string detail;

    static constexpr std::string_view typeName = "EditStateEncodeError";
    std::string debugDescription() const;
    std::string message() const;
};

Expected<EditState, EditStateDecodeError> decodeEditState(std::string_view bytes);
// Fails only when a number is not finite.
Expected<std::string, EditStateEncodeError> encodeEditState(const EditState& state);
