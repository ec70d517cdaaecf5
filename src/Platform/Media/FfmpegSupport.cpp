/*
 * Wraps FFmpeg's error, time and logging calls, and opens media files through its own read and
 * seek callbacks. openFileInput() ties a descriptor, a position and the length at opening to an
 * AVIOContext, which the demuxer then reads through. FFmpeg does not free such a custom context
 * with the demuxer, so closeInput() releases both.
 */
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // An errnum of 0 means no FFmpeg error is involved, so the message gets no suffix.
    e.message = errnum != 0 ? what + ": " + errorString(errnum) : what;
    return e;
}

int64_t toTicks(const MediaTime& t, AVRational tb)
{
    // t * den / num, exact rational then rounded.
    MediaTime scaled = t.convertScale(tb.den);
    // The value now counts 1/den units, which are the ticks when num is 1: 2 s in 1/1000 is 2000.
    // Otherwise it still has to be divided by num.
    if (tb.num == 1)
        return scaled.value();
    return MediaTime(scaled.value(), 1).multipliedByRatio(1, tb.num).value();
}

void setCurrentThreadName(const std::string& name)
{
    // A longer name would be rejected by the call, leaving the thread's name unchanged, so it is
    // cut.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void configureLogging()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

namespace {

// What a context opened by openFileInput() reads through.
struct OpenFile {
    int fd = -1;
    int64_t position = 0;
    int64_t size = 0;
};

int readFile(void* opaque, uint8_t* buffer, int size)
{
    auto* file = static_cast<OpenFile*>(opaque);
    ssize_t got = 0;
    // pread takes the position explicitly and leaves the descriptor's own offset alone. A call
    // interrupted by a signal is repeated.
    do
        got = ::pread(file->fd, buffer, static_cast<size_t>(size), file->position);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return AVERROR(errno);
    // FFmpeg expects AVERROR_EOF at the end of the data, not a count of 0.
    if (got == 0)
        return AVERROR_EOF;
    file->position += got;
    return static_cast<int>(got);
}

int64_t seekFile(void* opaque, int64_t offset, int whence)
{
    auto* file = static_cast<OpenFile*>(opaque);
    // AVSEEK_FORCE is only a hint bit and is masked off. AVSEEK_SIZE asks for the length and moves
    // nothing.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return file->size;
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += file->position;
        break;
    case SEEK_END:
        offset += file->size;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (offset < 0)
        return AVERROR(EINVAL);
    // A position past the end is accepted; the next read there reports the end of the file.
    file->position = offset;
    return offset;
}

constexpr int kReadBufferBytes = 32768; // as FFmpeg's own file reading

void freeFileReading(AVIOContext** io)
{
    if (!*io)
        return;
    // Fetched before the context that holds it is freed. The buffer is freed through the context,
    // since FFmpeg may have replaced the one allocated at opening.
    auto* file = static_cast<OpenFile*>((*io)->opaque);
    av_freep(&(*io)->buffer);
    avio_context_free(io);
    if (file) {
        ::close(file->fd);
        delete file;
    }
}

} // namespace

int openFileInput(AVFormatContext** format, const std::string& path)
{
    *format = nullptr;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return AVERROR(errno);
    struct stat st { };
    if (::fstat(fd, &st) != 0) {
        const int error = AVERROR(errno);
        ::close(fd);
        return error;
    }
    auto* file = new OpenFile { fd, 0, static_cast<int64_t>(st.st_size) };
    auto* buffer = static_cast<uint8_t*>(av_malloc(kReadBufferBytes));
    AVIOContext* io
        = buffer ? avio_alloc_context(buffer, kReadBufferBytes, 0, file, &readFile, nullptr, &seekFile) : nullptr;
    AVFormatContext* context = io ? avformat_alloc_context() : nullptr;
    if (!context) {
        // Once `io` exists it leads to the buffer, descriptor and OpenFile, so one call frees
        // them; before that each is released by hand.
        if (io)
            freeFileReading(&io);
        else {
            av_free(buffer);
            ::close(fd);
            delete file;
        }
        return AVERROR(ENOMEM);
    }
    context->pb = io;
    // On failure avformat_open_input frees the context but not what it
    // reads through.
    const int ret = avformat_open_input(&context, path.c_str(), nullptr, nullptr);
    if (ret < 0) {
        freeFileReading(&io);
        return ret;
    }
    *format = context;
    return 0;
}

void closeInput(AVFormatContext** format)
{
    if (!*format)
        return;
    // Read before avformat_close_input frees the context. Without the custom flag FFmpeg closes
    // the reading side itself, so `io` stays null and is not freed twice.
    AVIOContext* io = ((*format)->flags & AVFMT_FLAG_CUSTOM_IO) ? (*format)->pb : nullptr;
    avformat_close_input(format);
    freeFileReading(&io);
}

} // namespace ffmpeg
