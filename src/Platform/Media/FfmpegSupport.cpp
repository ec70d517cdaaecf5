#include <mutex>
#include <pthread.h>

#include "Platform/Media/FfmpegSupport.h"

namespace ffmpeg {

std::string errorString(int errnum)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(errnum, buf, sizeof buf);
    return buf;
}

MediaError error(MediaErrorKind kind, const std::string& what, int errnum)
{
    MediaError e;
    e.kind = kind;
    e.code = errnum;
    e.message = errnum != 0 ? what + ": " + errorString(errnum) : what;
    return e;
}

int64_t toTicks(const MediaTime& t, AVRational tb)
{
    // t * den / num, exact rational then rounded.
    MediaTime scaled = t.convertScale(tb.den);
    if (tb.num == 1)
        return scaled.value();
    return MediaTime(scaled.value(), 1).multipliedByRatio(1, tb.num).value();
}

void setCurrentThreadName(const std::string& name)
{
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void configureLogging()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

} // namespace ffmpeg
