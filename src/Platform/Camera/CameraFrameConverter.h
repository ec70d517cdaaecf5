// Turns the raw frames cameras deliver (packed YUYV 4:2:2 or Motion JPEG) into
// BGRA, with libavcodec for JPEG and libswscale for the colour conversion.
// One converter serves one stream: it keeps its decoder and scaler between
// frames. Not thread-safe; the stream's thread owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>

#include "Platform/Camera/CameraBackend.h"

enum class CameraPixelFormat { Yuyv, Mjpeg };

class CameraFrameConverter {
public:
    CameraFrameConverter();
    ~CameraFrameConverter();
    CameraFrameConverter(const CameraFrameConverter&) = delete;
    CameraFrameConverter& operator=(const CameraFrameConverter&) = delete;

    // Converts one frame of `width` x `height` into `destination` (BGRA rows
    // `destinationBytesPerRow` apart, at least width * 4). A JPEG whose own
    // size differs from the stream's is rejected, as is a short YUYV frame.
    std::expected<void, CameraDeviceError> convert(CameraPixelFormat format, const uint8_t* data, size_t size,
        int width, int height, uint8_t* destination, int destinationBytesPerRow);

private:
    struct Codec;
    std::unique_ptr<Codec> m_codec;
};
