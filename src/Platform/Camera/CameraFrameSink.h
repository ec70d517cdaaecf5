// Where a running camera capture hands its frames (the camera stem writer in a
// recording). Called on the camera's thread "com.zarne.norvella.camera", one
// frame at a time; an implementation must return quickly and may keep the
// frame (it is immutable and shared).
#pragma once

#include "Platform/Camera/CameraBackend.h"

class CameraFrameSink {
public:
    virtual ~CameraFrameSink() = default;
    virtual void appendCameraFrame(const CameraFrame& frame) = 0;
};
