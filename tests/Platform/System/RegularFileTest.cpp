/*
 * Checks that readRegularFile() returns a file's exact bytes at sizes around its buffer limits,
 * and that it reads on to the end when the reported size is 0, as under /proc.
 */
#include <fstream>
#include <sstream>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Platform/System/RegularFile.h"

TEST(RegularFileTest, ReadsEveryByteWhateverTheSize)
{
    QTemporaryDir dir;
    const std::filesystem::path file = dir.filePath("session.json").toStdString();
    // Empty, around the first read's size, and across several huge pages.
    for (const std::size_t size : { std::size_t(0), std::size_t(1), std::size_t(65535), std::size_t(65536),
             std::size_t(65537), std::size_t(5) << 20 }) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        // The letters repeat every 26 bytes and 65536 is no multiple of 26, so a misplaced 64 KiB
        // block shows.
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>('a' + (i * 7919) % 26);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        const auto read = readRegularFile(file);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, bytes);
    }
    // A file whose size says nothing of its contents.
    std::stringstream status;
    status << std::ifstream("/proc/self/maps").rdbuf();
    const auto read = readRegularFile("/proc/self/maps");
    ASSERT_TRUE(read);
    EXPECT_GT(read->size(), 0u);
    // Only the start is compared, because the process's mappings can change between the two reads.
    EXPECT_EQ(read->substr(0, 40), status.str().substr(0, 40));
}
