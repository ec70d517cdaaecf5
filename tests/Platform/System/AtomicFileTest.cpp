#include <atomic>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Platform/System/AtomicFile.h"

namespace {
std::string readAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
} // namespace

TEST(AtomicFileTest, WritesAndReplacesLeavingNoTemporaryFiles)
{
    QTemporaryDir dir;
    const std::filesystem::path file = dir.filePath("edits.json").toStdString();
    ASSERT_TRUE(writeFileAtomically(file, "first"));
    ASSERT_TRUE(writeFileAtomically(file, "second"));
    EXPECT_EQ(readAll(file), "second");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path().toStdString()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(AtomicFileTest, ReaderNeverSeesAPartialFile)
{
    QTemporaryDir dir;
    const std::filesystem::path file = dir.filePath("manifest.json").toStdString();
    const std::string a(256 * 1024, 'a');
    const std::string b(256 * 1024, 'b');
    ASSERT_TRUE(writeFileAtomically(file, a));
    std::atomic<bool> stop { false };
    std::atomic<int> torn { 0 };
    std::thread reader([&] {
        while (!stop) {
            const std::string seen = readAll(file);
            if (seen != a && seen != b)
                ++torn;
        }
    });
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(writeFileAtomically(file, i % 2 ? a : b));
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST(AtomicFileTest, FailedWriteLeavesTheOldFile)
{
    QTemporaryDir dir;
    const std::filesystem::path file = dir.filePath("settings.json").toStdString();
    ASSERT_TRUE(writeFileAtomically(file, "old"));

    // A folder the writer may not create files in (root ignores permissions,
    // so use a folder that does not exist instead when running as root).
    const std::filesystem::path missing = dir.filePath("nope/settings.json").toStdString();
    const auto failed = writeFileAtomically(missing, "new");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, AtomicWriteError::Kind::createTemporary);
    EXPECT_NE(failed.error().message().find("settings.json"), std::string::npos);

    // A full disk: /dev/full refuses writes, but the rename target must be in the
    // same folder, so simulate with a target that is a non-empty folder: the
    // rename fails after the data was written, and the temporary file is removed.
    const std::filesystem::path blocked = dir.filePath("blocked").toStdString();
    std::filesystem::create_directories(blocked / "child");
    const auto renameFailed = writeFileAtomically(blocked, "data");
    ASSERT_FALSE(renameFailed);
    EXPECT_EQ(renameFailed.error().kind, AtomicWriteError::Kind::rename);
    EXPECT_EQ(readAll(file), "old");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path().toStdString()))
        ++entries;
    EXPECT_EQ(entries, 2) << "only settings.json and the blocking folder remain";
}

TEST(AtomicFileTest, KeepsThePermissionsOfTheReplacedFile)
{
    QTemporaryDir dir;
    const std::filesystem::path file = dir.filePath("token").toStdString();
    ASSERT_TRUE(writeFileAtomically(file, "x"));
    ::chmod(file.c_str(), 0600);
    ASSERT_TRUE(writeFileAtomically(file, "y"));
    struct stat st { };
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
