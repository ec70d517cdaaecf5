extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "Platform/Media/ScalerCache.h"

ScalerCache::~ScalerCache()
{
    reset();
}

void ScalerCache::reset()
{
    sws_freeContext(m_context);
    m_context = nullptr;
    m_spec.reset();
}

SwsContext* ScalerCache::context(const ScalerSpec& spec)
{
    if (m_context && m_spec == spec)
        return m_context;
    // Freed before the new context is built, so a failure below leaves the cache empty for the
    // next call to try again, and a pointer handed out earlier ends here either way.
    reset();
    SwsContext* context = sws_alloc_context();
    if (!context)
        return nullptr;
    // The options must be set before sws_init_context, which builds the conversion from them.
    av_opt_set_int(context, "srcw", spec.sourceWidth, 0);
    av_opt_set_int(context, "srch", spec.sourceHeight, 0);
    av_opt_set_int(context, "src_format", spec.sourceFormat, 0);
    av_opt_set_int(context, "dstw", spec.destinationWidth, 0);
    av_opt_set_int(context, "dsth", spec.destinationHeight, 0);
    av_opt_set_int(context, "dst_format", spec.destinationFormat, 0);
    av_opt_set_int(context, "sws_flags", spec.flags, 0);
    av_opt_set_int(context, "threads", spec.threads, 0);
    if (sws_init_context(context, nullptr, nullptr) < 0) {
        sws_freeContext(context);
        return nullptr;
    }
    // With both colour spaces 0 this is skipped, and the full range flags with it; with one given,
    // the other side takes SWS_CS_DEFAULT.
    if (spec.sourceColorspace != 0 || spec.destinationColorspace != 0) {
        const int* source = sws_getCoefficients(spec.sourceColorspace != 0 ? spec.sourceColorspace : SWS_CS_DEFAULT);
        const int* destination
            = sws_getCoefficients(spec.destinationColorspace != 0 ? spec.destinationColorspace : SWS_CS_DEFAULT);
        // Brightness stays 0; contrast and saturation are 1.0 in 16.16 fixed point.
        sws_setColorspaceDetails(context, source, spec.sourceFullRange ? 1 : 0, destination,
            spec.destinationFullRange ? 1 : 0, 0, 1 << 16, 1 << 16);
    }
    m_context = context;
    m_spec = spec;
    return m_context;
}
