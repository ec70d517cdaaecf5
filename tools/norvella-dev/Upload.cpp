// norvella-dev upload <file.mp4> --title T [--api-origin URL] [--token T]:
// streams a finished movie to the Norvella service as the share sheet does
// (create, parts, completion, thumbnail) and prints the video's link. The
// session token is the stored sign-in unless --token gives one (for tests
// without a keyring). --api-origin takes an https origin, or plain http to a
// loopback address with a port. Failures print one line and exit non-zero.
#include <cstdio>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QFileInfo>

#include "Cloud/AccountControl.h"
#include "DevCommand.h"
#include "Export/StreamingUploader.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/System/Clock.h"
#include "Platform/System/SecretStore.h"

namespace {

// Returns the exit code 2, so that a caller can print and leave in one statement.
int usage(const char* message)
{
    std::fprintf(stderr, "upload: %s\n", message);
    return 2;
}

// An unset token means that the stored sign-in is to be read. The duration stays 0 until upload()
// has opened the movie.
struct UploadJob {
    QString path;
    QString title;
    double durationSeconds = 0;
    std::optional<QString> token;
    ServiceOrigins origins;
};

// The job is taken by value so that it lives in the coroutine across suspensions. The status
// pointer refers to a local of upload(), which must stay in scope until finishWith has run.
QCoro::Task<> run(UploadJob job, int* status)
{
    // Every way out must go through here, or upload() would wait in its event loop for good. The
    // status is stored as well as passed to exit(), because exit() has no effect if the loop has
    // not started yet.
    const auto finishWith = [status](int code, const QString& line) {
        std::fprintf(code == 0 ? stdout : stderr, "%s\n", qPrintable(line));
        *status = code;
        QCoreApplication::exit(code);
    };
    if (!job.token) {
        KeychainSecretStore secrets;
        const auto stored = co_await secrets.read(AccountControl::kSessionTokenKey);
        if (!stored) {
            finishWith(1, QStringLiteral("upload: cannot read the sign-in (%1)").arg(message(stored.error())));
            co_return;
        }
        // A read can succeed and still find no entry, or bytes that do not convert to text; both
        // count as not signed in.
        if (!stored->value || !AccountControl::utf8Text(*stored->value)) {
            finishWith(1, QStringLiteral("upload: not signed in (sign in with the application, or pass --token)"));
            co_return;
        }
        job.token = AccountControl::utf8Text(*stored->value);
    }

    // The token is set by now, either from the option or by the block above.
    StreamingUploader uploader(
        job.title, job.durationSeconds, *job.token, { job.origins, &TimerSource::system(), ServiceClient::kTimeoutMs });
    if (const auto started = co_await uploader.start(); !started) {
        uploader.cancel();
        finishWith(1, QStringLiteral("upload: ") + describe(started.error()));
        co_return;
    }
    uploader.startMonitoring(job.path, {});
    const auto finished = co_await uploader.finish({});
    if (!finished) {
        uploader.cancel();
        finishWith(1, QStringLiteral("upload: ") + describe(finished.error()));
        co_return;
    }
    // The result is not examined, so it changes neither the printed link nor the exit code.
    co_await uploader.uploadThumbnail(job.path);
    finishWith(0, finished->url);
}

int upload(const QStringList& args)
{
    UploadJob job;
    job.origins = ServiceOrigins::production();
    for (int i = 0; i < args.size(); ++i) {
        const QString arg = args[i];
        // Takes the next argument and moves i past it: with "a.mp4 --title T", i goes from 1 to 2
        // and the loop resumes at 3. A trailing --title yields an empty string, which the check
        // after the loop refuses.
        const auto value = [&]() -> QString { return i + 1 < args.size() ? args[++i] : QString(); };
        if (arg == QLatin1String("--title")) {
            job.title = value();
        } else if (arg == QLatin1String("--token")) {
            job.token = value();
        } else if (arg == QLatin1String("--api-origin")) {
            const auto origin = ServiceOrigins::parseOrigin(value());
            if (!origin)
                return usage("--api-origin takes https://host, or http://<loopback address>:<port>");
            job.origins.api = *origin;
        } else if (arg.startsWith(QLatin1String("--"))) {
            // Must follow the known options and precede the path branch, which would otherwise
            // take a mistyped option as the file.
            return usage("unknown option");
        } else if (job.path.isEmpty()) {
            job.path = arg;
        } else {
            return usage("one file only");
        }
    }
    if (job.path.isEmpty() || job.title.isEmpty())
        return usage("usage: upload <file.mp4> --title T [--api-origin URL] [--token T]");
    if (!QFileInfo(job.path).isFile()) {
        std::fprintf(stderr, "upload: %s is not a file\n", qPrintable(job.path));
        return 1;
    }
    // Opened here for its duration, so an unreadable movie fails before the upload starts.
    const auto asset = MediaAsset::open(job.path.toStdString());
    if (!asset) {
        std::fprintf(stderr, "upload: %s\n", asset.error().localizedDescription().c_str());
        return 1;
    }
    job.durationSeconds = (*asset)->duration().seconds();

    // Negative means unfinished; run() stores only 0 or 1.
    int status = -1;
    // The task starts at once and may finish before this call returns. In that case the loop must
    // not be entered, since nothing would be left to end it.
    run(std::move(job), &status);
    if (status < 0)
        QCoreApplication::exec();
    return status;
}

} // namespace

NORVELLA_DEV_COMMAND("upload", "<file.mp4> --title T [--api-origin URL] [--token T]  share a movie", upload);
