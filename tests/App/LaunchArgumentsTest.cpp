#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "App/LaunchArguments.h"
#include "Support/TestHome.h"

TEST(LaunchArgumentsTest, OnlyCallbackUrlsAndExistingFoldersAreActedOn)
{
    TestHome home;
    const QString folder = home.filePath("Videos/Norvella/2026-01-05_10-00-00");
    QDir().mkpath(folder);
    QFile file(home.filePath("notes.txt"));
    file.open(QIODevice::WriteOnly);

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
        QString(LaunchArguments::kMaxArgumentLength + 1, 'a'),
        "norvella://" + QString(LaunchArguments::kMaxArgumentLength, 'x'),
    });
    ASSERT_EQ(request.callbackUrls.size(), 2);
    EXPECT_EQ(request.callbackUrls[0].scheme(), "norvella");
    EXPECT_EQ(request.callbackUrls[1].scheme(), "norvella");
    EXPECT_EQ(request.folders, (QStringList { folder, folder }));

    QStringList many(40, "norvella://auth?token=x");
    EXPECT_EQ(LaunchArguments::parse(many).callbackUrls.size(), LaunchArguments::kMaxArguments);
    EXPECT_TRUE(LaunchArguments::parse({}).isEmpty());
}

TEST(LaunchArgumentsTest, RelativePathsBecomeAbsoluteBeforeTheyAreHandedOver)
{
    EXPECT_EQ(
        LaunchArguments::absolutized({ "session", "/abs", "norvella://auth?token=a", "file:///x", "" }, "/work/dir"),
        (QStringList { "/work/dir/session", "/abs", "norvella://auth?token=a", "file:///x", "" }));
}

TEST(LaunchArgumentsTest, HelpAndVersionAreAnsweredBeforeAnythingElse)
{
    using LaunchArguments::Answer;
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
