/*
 * Checks the advice for transparent huge pages on a block of memory and the handling of allocator
 * settings in GLIBC_TUNABLES. The advice is judged by the bytes it must leave alone and by the
 * flags the kernel lists for the mapping. The restart tests change the environment of the whole
 * test process, so they put the old value back at the end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "qd_system/sys_memory.h"

namespace {

// The VmFlags of the mapping of /proc/self/smaps holding address, or "".
std::string flags_of_mapping(const void* address)
{
    std::ifstream smaps("/proc/self/smaps");
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        uintptr_t begin = 0, end = 0;
        char dash = 0;
        std::istringstream head(line);
        // The first line of a mapping reads as two hex numbers with a dash between them.
        // "AnonHugePages:" gives 0xA for begin and then 'n' for the dash, so it is not taken for
        // one. The end address lies just outside the mapping, hence the strict comparison.
        if (head >> std::hex >> begin >> dash >> end && dash == '-') {
            inside = begin <= at && at < end;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0) return line;
    }
    return "";
}

bool huge_pages_exist()
{
    std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(enabled, modes);
    // The kernel puts the mode in use in brackets, as in "always [madvise] never". If the file
    // cannot be read, modes stays empty and the answer is no.
    return !modes.empty() && modes.find("[never]") == std::string::npos;
}

}  // namespace

TEST(SysMemory, HugePageAdviceKeepsTheBytes)
{
    const struct {
        size_t bytes;
        size_t offset;
    } cases[] = {
        {0, 0},
        {4096, 16},
        {SysMemory::kHugeAdviceBytes - 1, 16},
        {SysMemory::kHugeAdviceBytes, 0},
        {size_t(9) << 20, 48},
    };
    for (const auto& c : cases) {
        // The extra byte keeps the allocation from being empty in the {0, 0} case.
        const std::unique_ptr<unsigned char[]> block(new unsigned char[c.bytes + c.offset + 1]);
        unsigned char* data = block.get() + c.offset;
        // As 131 is odd, the pattern runs through all 256 values (7, 138, 13 and so on), so a page
        // that came back zeroed would differ in nearly every byte.
        for (size_t k = 0; k < c.bytes; ++k) data[k] = static_cast<unsigned char>(k * 131 + 7);
        SysMemory::advise_huge_pages(data, c.bytes);
        size_t differing = 0;
        for (size_t k = 0; k < c.bytes; ++k) differing += data[k] != static_cast<unsigned char>(k * 131 + 7);
        EXPECT_EQ(differing, 0u) << c.bytes;
    }
    SysMemory::advise_huge_pages(nullptr, size_t(16) << 20);
}

TEST(SysMemory, LargeBlocksAreMarkedForHugePages)
{
    if (!huge_pages_exist()) GTEST_SKIP() << "no transparent huge pages here";
    const size_t bytes = size_t(16) << 20;
    const std::unique_ptr<unsigned char[]> block(new unsigned char[bytes]);
    SysMemory::advise_huge_pages(block.get(), bytes);
    // The middle lies inside a whole huge page of the block.
    const std::string flags = flags_of_mapping(block.get() + bytes / 2);
    ASSERT_FALSE(flags.empty());
    // The flags are two-letter codes separated by blanks, and hg marks memory advised for huge
    // pages.
    EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
}

TEST(SysMemory, HugePageHeapSettingsKeepTheUsersOwn)
{
    // An empty result means that nothing is to be changed, because a hugetlb value is already
    // there, first or later in the list. Other settings are kept in front, joined with a colon.
    const struct {
        const char* current;
        std::string made;
    } cases[] = {
        {nullptr, "glibc.malloc.hugetlb=1"},
        {"", "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.perturb=0", "glibc.malloc.perturb=0:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb=0", ""},
        {"glibc.malloc.perturb=0:glibc.malloc.hugetlb=2", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SysMemory::huge_page_heap_settings(c.current), c.made) << (c.current ? c.current : "(unset)");
}

TEST(SysMemory, NoRestartWhereTheAllocatorIsAlreadyTold)
{
    const char* before = std::getenv("GLIBC_TUNABLES");
    // Copied because setenv may invalidate the pointer from getenv; after that, before serves only
    // as a null test.
    const std::string kept = before ? before : "";
    setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=0", 1);
    char name[] = "/nonexistent/program";
    char* argv[] = {name, nullptr};
    SysMemory::restart_with_huge_page_heap(argv);
    SysMemory::restart_with_huge_page_heap(nullptr);
    EXPECT_STREQ(std::getenv("GLIBC_TUNABLES"), "glibc.malloc.hugetlb=0");
    if (before) setenv("GLIBC_TUNABLES", kept.c_str(), 1);
    else unsetenv("GLIBC_TUNABLES");
}

// The started-again program: the heap keeps the settings it started with,
// the environment gets the user's back for the programs it starts, and the
// mark of the start again is gone. (The settings are kept once a process:
// this is the only test that starts as the started-again program does.)
TEST(SysMemory, TheStartedAgainProgramGivesTheUsersSettingsBack)
{
    const char* before = std::getenv("GLIBC_TUNABLES");
    const std::string kept = before ? before : "";
    setenv("GLIBC_TUNABLES", "glibc.malloc.perturb=0:glibc.malloc.hugetlb=1", 1);
    // The mark is "=" followed by the settings to give back, so GLIBC_TUNABLES must end up without
    // the "=" and without the hugetlb part.
    setenv("QD_HEAP_RESTARTED_FROM", "=glibc.malloc.perturb=0", 1);
    char name[] = "/nonexistent/program";
    char* argv[] = {name, nullptr};
    SysMemory::restart_with_huge_page_heap(argv);
    EXPECT_STREQ(std::getenv("GLIBC_TUNABLES"), "glibc.malloc.perturb=0");
    EXPECT_EQ(std::getenv("QD_HEAP_RESTARTED_FROM"), nullptr);
    EXPECT_STREQ(SysMemory::get_heap_settings(), "glibc.malloc.perturb=0:glibc.malloc.hugetlb=1");
    if (before) setenv("GLIBC_TUNABLES", kept.c_str(), 1);
    else unsetenv("GLIBC_TUNABLES");
}
