/*
 * Checks how command-line arguments are sorted into callback URLs, paths and things to ignore,
 * without starting the application. Relative paths are made absolute in one step and parsing
 * accepts only absolute ones, so the first has to run before the second. Further tests cover the
 * reason given for a path that is no session folder, and the arguments that are answered with help
 * or version text.
 */
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "App/LaunchArguments.h"
#include "Support/TestHome.h"

// Callback URLs and local paths are acted on, whatever is at a path (the
// opener tells one that is not a session folder); options, the values of
// Qt's own options and URLs of other schemes are not.
TEST(LaunchArgumentsTest, OnlyCallbackUrlsAndPathsAreActedOn)
{
    TestHome home;
    const QString folder = home.filePath("Videos/Norvella/2026-01-05_10-00-00");
    QDir().mkpath(folder);
    QFile file(home.filePath("notes.txt"));
    file.open(QIODevice::WriteOnly);

    // Two URLs and four paths survive. "/a/platform/value" is dropped although it is absolute,
    // because it is the value of "--platform", and "relative/folder" because parsing has no
    // working folder to resolve it against. The last two exceed the length limit, by 1 and by 11
    // characters.
    const LaunchRequest request = LaunchArguments::parse({
        "norvella://auth?token=abc",
        "NORVELLA://auth?token=def",
        "https://evil.example/norvella://auth",
        "javascript:alert(1)",
        folder,
        QUrl::fromLocalFile(folder + "/").toString(),
        home.filePath("missing"),
        home.filePath("notes.txt"),
        "relative/folder",
        "--platform",
        "/a/platform/value",
        "-style=fusion",
        "--unknown",
        QString(LaunchArguments::kMaxArgumentLength + 1, 'a'),
        "norvella://" + QString(LaunchArguments::kMaxArgumentLength, 'x'),
    });
    ASSERT_EQ(request.callbackUrls.size(), 2);
    EXPECT_EQ(request.callbackUrls[0].scheme(), "norvella");
    EXPECT_EQ(request.callbackUrls[1].scheme(), "norvella");
    // The folder appears twice: its file URL loses the trailing slash and becomes the same path,
    // and duplicates are not merged.
    EXPECT_EQ(request.paths, (QStringList { folder, folder, home.filePath("missing"), home.filePath("notes.txt") }));
    EXPECT_EQ(LaunchArguments::parse({ "--", "/-starts-with-a-dash" }).paths, QStringList { "/-starts-with-a-dash" });

    // A list that is too long is cut at the limit, not refused as a whole.
    QStringList many(40, "norvella://auth?token=x");
    EXPECT_EQ(LaunchArguments::parse(many).callbackUrls.size(), LaunchArguments::kMaxArguments);
    EXPECT_TRUE(LaunchArguments::parse({}).isEmpty());
}

TEST(LaunchArgumentsTest, RelativePathsBecomeAbsoluteBeforeTheyAreHandedOver)
{
    // "xcb" stays as it is, being the value of "-platform", and so does the empty argument. After
    // "--" even "-x" is a path, so it becomes "/work/dir/-x".
    EXPECT_EQ(LaunchArguments::absolutized(
                  { "session", "/abs", "norvella://auth?token=a", "file:///x", "", "-platform", "xcb", "--", "-x" },
                  "/work/dir"),
        (QStringList { "/work/dir/session", "/abs", "norvella://auth?token=a", "file:///x", "", "-platform", "xcb",
            "--", "/work/dir/-x" }));
}

// What the "Invalid Session Folder" alert says about a path: nothing for a
// session folder.
TEST(LaunchArgumentsTest, APathThatIsNotASessionFolderSaysWhy)
{
    TestHome home;
    QDir().mkpath(home.filePath("session"));
    QFile manifest(home.filePath("session/session.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    QDir().mkpath(home.filePath("empty"));
    // The manifest is created but left empty, so the first case shows that its presence is enough
    // here and its content is not checked.
    const std::pair<QString, std::optional<QString>> cases[] = {
        { home.filePath("session"), std::nullopt },
        { home.filePath("missing"), QStringLiteral("The folder does not exist.") },
        { home.filePath("session/session.json"), QStringLiteral("This is a file, not a folder.") },
        { home.filePath("empty"), QStringLiteral("The selected folder does not contain a session.json file.") },
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(LaunchArguments::whyNotASessionFolder(path), expected) << path.toStdString();
    // A line for a terminal acts on none of its characters.
    EXPECT_EQ(LaunchArguments::invalidFolderLine("/x\x1b[2J\n", "Why."),
        "norvella: Invalid Session Folder \"/x?[2J?\". Why.");
}

TEST(LaunchArgumentsTest, HelpAndVersionAreAnsweredBeforeAnythingElse)
{
    using LaunchArguments::Answer;
    // An option counts even after a path, and "--version" ahead of "--help" gives the version.
    const std::pair<QStringList, Answer> cases[] = {
        { {}, Answer::run },
        { { "--help" }, Answer::help },
        { { "-h" }, Answer::help },
        { { "/some/folder", "--version" }, Answer::version },
        { { "--version", "--help" }, Answer::version },
        { { "--", "--help" }, Answer::run }, // a folder named "--help"
        { { "-platform", "xcb" }, Answer::run }, // Qt's own options still run the application
        { { "norvella://auth?token=--help" }, Answer::run },
    };
    for (const auto& [arguments, expected] : cases)
        EXPECT_EQ(LaunchArguments::answer(arguments), expected) << arguments.join(' ').toStdString();
    EXPECT_TRUE(LaunchArguments::usage().startsWith("Usage: norvella "));
}
