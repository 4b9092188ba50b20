/*
 * Checks the text that SysStatistic produces, from a single byte count up to the complete digest.
 * A table fixes the choice of unit and the rounding. The digest of an empty record then fixes the
 * layout character by character, and a filled record shows which field feeds which line. A change
 * to a label, the spacing or the order of lines therefore has to be made in both digest tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "qd_base/testing/core_test_files.h"
#include "qd_system/sys_statistic.h"

TEST(SysStatistic, ReadableSizes)
{
    // A unit is used only once the size exceeds 1024 of the unit below: 1024 stays in bytes and
    // 1025 becomes 1.0 KiB. One decimal is kept, so 5000000 / 1048576 = 4.77 shows as 4.8 MiB. TiB
    // is the largest unit, which leaves 5 * 1024 = 5120 TiB for the last case.
    const struct {
        unsigned long long bytes;
        const char* text;
    } cases[] = {
        {0, "0.0 B"},
        {512, "512.0 B"},
        {1024, "1024.0 B"},  // the byte factor sits just below 2^-20
        {1025, "1.0 KiB"},
        {1048576, "1024.0 KiB"},
        {1048577, "1.0 MiB"},
        {5000000, "4.8 MiB"},
        {1024ull * 1024 * 1024 + 1, "1.0 GiB"},
        {3ull << 40, "3.0 TiB"},
        {5ull << 50, "5120.0 TiB"},
    };
    for (const auto& c : cases) EXPECT_EQ(str(SysStatistic::get_readable_size(c.bytes)), c.text) << c.bytes;
}

TEST(SysStatistic, DigestOfAnEmptyRecord)
{
    // The memory block of the resources section sets its equals signs five columns further right
    // than the other blocks, because "streamed texture cache" would not fit in the narrower
    // column.
    const std::string expected =
        "Memory\n------\n"
        "    application           = 0.0 B\n"
        "    scene                 = 0.0 B\n"
        "    resources             = 0.0 B\n"
        "    embedded resources    = 0.0 B\n"
        "    ---------------------\n"
        "    total                 = 0.0 B\n"
        "    peak                  = 0.0 B\n"
        "    ---------------------\n"
        "    unaccounted           = 0.0 B\n"
        "    ---------------------\n"
        "    available             = 0.0 B\n"
        "Application\n-----------\n"
        "    total memory size     = 0.0 B\n"
        "        core              = 0.0 B\n"
        "        image history     = 0.0 B\n"
        "        widgets           = 0.0 B\n"
        "Scene\n-----\n"
        "    memory size           = 0.0 B\n"
        "        objects           = 0.0 B\n"
        "        attributes        = 0.0 B\n"
        "        modules           = 0.0 B\n"
        "        factory           = 0.0 B\n"
        "    ---------------------\n"
        "    object count          = 0\n"
        "    attribute count       = 0\n"
        "    local attribute count = 0\n"
        "    attribute value count = 0\n"
        "Resources\n---------\n"
        "    memory size                = 0.0 B\n"
        "        geometries             = 0.0 B\n"
        "        accel structures       = 0.0 B\n"
        "        images                 = 0.0 B\n"
        "        streamed texture cache = 0.0 B\n"
        "        texture cache          = 0.0 B\n"
        "        misc                   = 0.0 B\n"
        "    ---------------------\n"
        "    resources count       = 0\n"
        "        geometry          = 0\n"
        "        accel structures  = 0\n"
        "        images            = 0\n"
        "        misc              = 0\n"
        "Embedded resources\n------------------\n"
        "    memory size           = 0.0 B\n"
        "    ---------------------\n"
        "    resources count       = 0\n"
        "        geometry          = 0\n";
    // The record is default-constructed, so a field without a zero default would show up here.
    EXPECT_EQ(str(SysStatistic().get_digest()), expected);
}

TEST(SysStatistic, DigestShowsEachFieldWhereItBelongs)
{
    // Every field a distinct value, so a value on the wrong line shows.
    SysStatistic s;
    // The braces fill members in declaration order: total, peak, unaccounted, available.
    // Reordering the struct would move values silently until the lines below fail to match.
    s.memory = {1ull << 30, 2ull << 30, 3ull << 20, 4ull << 30};
    // Here the total comes last, after core, image history and widgets. It is expected twice, in
    // the memory section and in the application section.
    s.application = {5ull << 10, 6ull << 10, 7ull << 10, 8ull << 20};
    // The total comes first, then factory, objects, attributes and modules, which is not the order
    // of the printed lines.
    s.scene.memory = {9ull << 20, 10ull << 10, 11ull << 10, 12ull << 10, 13ull << 10};
    s.scene.object_count = 14;
    s.scene.attribute_count = 15;
    s.scene.local_attribute_count = 16;
    s.scene.attribute_value_count = 17;
    // In order: total, texture cache, streamed texture cache, geometries, accel structures,
    // images, a value that is not printed, and misc.
    s.resources.memory = {18ull << 20, 19ull << 10, 20ull << 10, 21ull << 10, 22ull << 10, 23ull << 10, 99ull << 30, 24ull << 10};
    // The fifth count, 999, is likewise a field that the digest leaves out.
    s.resources.count = {25, 26, 27, 28, 999, 29};
    s.embedded_resources.memory.memory_size = 30ull << 20;
    s.embedded_resources.count.resources_count = 31;
    s.embedded_resources.count.geometry = 32;
    const std::string digest = str(s.get_digest());
    // The newline at the end of an entry keeps a longer number or another unit from matching. The
    // search ignores position, so repeated labels such as "resources count" are told apart by
    // their values, 25 and 31.
    const char* const lines[] = {
        "    application           = 8.0 MiB\n",  "    scene                 = 9.0 MiB\n",
        "    resources             = 18.0 MiB\n", "    embedded resources    = 30.0 MiB\n",
        "    total                 = 1024.0 MiB\n",  // exactly 1 GiB shows in the unit below
        "    peak                  = 2.0 GiB\n",
        "    unaccounted           = 3.0 MiB\n",  "    available             = 4.0 GiB\n",
        "    total memory size     = 8.0 MiB\n",  "        core              = 5.0 KiB\n",
        "        image history     = 6.0 KiB\n",  "        widgets           = 7.0 KiB\n",
        "        objects           = 11.0 KiB\n", "        attributes        = 12.0 KiB\n",
        "        modules           = 13.0 KiB\n", "        factory           = 10.0 KiB\n",
        "    object count          = 14\n",       "    attribute count       = 15\n",
        "    local attribute count = 16\n",       "    attribute value count = 17\n",
        "        geometries             = 21.0 KiB\n", "        accel structures       = 22.0 KiB\n",
        "        images                 = 23.0 KiB\n", "        streamed texture cache = 20.0 KiB\n",
        "        texture cache          = 19.0 KiB\n", "        misc                   = 24.0 KiB\n",
        "    resources count       = 25\n",       "        geometry          = 26\n",
        "        accel structures  = 27\n",       "        images            = 28\n",
        "        misc              = 29\n",       "    resources count       = 31\n",
        "        geometry          = 32\n",
    };
    for (const char* line : lines) EXPECT_NE(digest.find(line), std::string::npos) << line;
    EXPECT_EQ(digest.find("99.0 GiB"), std::string::npos);  // the unshown fields stay out
    EXPECT_EQ(digest.find("999"), std::string::npos);
    // There are 42 body lines and 5 headers of two lines, 42 + 10 = 52, so an added or lost line
    // fails here.
    EXPECT_EQ(std::count(digest.begin(), digest.end(), '\n'), 47 + 5);  // 5 section headers hold two lines
    // The text from the last geometry line to the end must be that line alone, so nothing may
    // follow it.
    EXPECT_EQ(digest.substr(digest.rfind("        geometry")), "        geometry          = 32\n");
}
