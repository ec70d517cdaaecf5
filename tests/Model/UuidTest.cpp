/*
 * Checks that random ids are distinct and well formed, and that text and Uuid convert both ways:
 * parsing takes either letter case, while writing gives upper case.
 */
#include <set>

#include <gtest/gtest.h>

#include "Model/Uuid.h"

TEST(UuidTest, RandomIsVersion4UpperCaseAndRoundTrips)
{
    std::set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) {
        const Uuid uuid = Uuid::random();
        const std::string text = uuid.toString();
        ASSERT_EQ(text.size(), 36u);
        // With the hyphens counted, index 14 opens the third group and holds the version, and
        // index 19 opens the fourth and holds the variant.
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
        EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos);
        EXPECT_EQ(Uuid::parse(text), uuid);
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(UuidTest, ParseAcceptsEitherCaseAndRejectsOtherForms)
{
    const auto upper = Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    const auto lower = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper, lower);
    EXPECT_EQ(lower->toString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // Missing hyphens, braces, a wrong length, a non-hex digit, another separator and a misplaced
    // hyphen are all refused.
    for (const char* bad : { "", "E621E1F8C36C495A93FC0C247A3E6E5F", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
             "E621E1F8-C36C-495A-93FC-0C247A3E6E5", "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",
             "E621E1F8-C36C-495A-93FC+0C247A3E6E5F", "E621E1F-8C36C-495A-93FC-0C247A3E6E5F" })
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
}
