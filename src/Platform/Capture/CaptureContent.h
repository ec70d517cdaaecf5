// The displays and windows that can be recorded right now.
#pragma once

#include <expected>

#include "Platform/Capture/CaptureTypes.h"

class CaptureContent {
public:
    virtual ~CaptureContent() = default;
    // A fresh snapshot of the displays and on-screen windows. Blocks for a few
    // round trips to the display server; call from any one thread at a time.
    virtual std::expected<ShareableContent, CaptureError> shareableContent() = 0;
};
