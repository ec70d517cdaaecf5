// One libswscale context kept from frame to frame: it is built on first use
// and rebuilt only when what it converts changes (sizes, formats, colours,
// threads). The media reader, the media writer and the camera converter keep
// one each. No FFmpeg header is included here: formats are AVPixelFormat
// values and colour spaces SWS_CS_* values, passed as int.
#pragma once

#include <optional>

struct SwsContext;

struct ScalerSpec {
    int sourceWidth = 0;
    int sourceHeight = 0;
    int sourceFormat = -1;
    int destinationWidth = 0;
    int destinationHeight = 0;
    int destinationFormat = -1;
    int flags = 0; // SWS_BICUBIC, SWS_BILINEAR, ...
    int threads = 1; // 0: as many slices as the machine has cores
    int sourceColorspace = 0; // SWS_CS_*; 0 leaves libswscale's default
    bool sourceFullRange = false;
    int destinationColorspace = 0;
    bool destinationFullRange = false;

    bool operator==(const ScalerSpec&) const = default;
};

class ScalerCache {
public:
    ScalerCache() = default;
    ScalerCache(const ScalerCache&) = delete;
    ScalerCache& operator=(const ScalerCache&) = delete;
    ~ScalerCache();

    // The context for `spec`, built when it differs from the last one asked
    // for; nullptr when libswscale refuses the conversion (asked again, it
    // tries again). Owned by the cache: valid until the next call or its end.
    SwsContext* context(const ScalerSpec& spec);

private:
    void reset();

    SwsContext* m_context = nullptr;
    std::optional<ScalerSpec> m_spec;
};
