#include "qd_system/sys_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>

namespace SysMemory {

void advise_huge_pages(void* data, const size_t& bytes)
{
#ifdef MADV_HUGEPAGE
    if (!data || bytes < kHugeAdviceBytes) return;
    // A transparent huge page: 2 MiB on x86-64 (and on arm64 with 4 KiB base
    // pages). The advice takes whole pages aligned to that size.
    constexpr uintptr_t kHugePageBytes = uintptr_t(2) << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHugePageBytes - 1);
    // Only whole huge pages: the pages at the block's ends may be shared
    // with other blocks of the heap. A refusal leaves ordinary pages.
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

std::string huge_page_heap_settings(const char* current)
{
    const std::string text = current ? current : "";
    // The user's own choice of it stands.
    if (text.find("glibc.malloc.hugetlb") != std::string::npos) return "";
    return text.empty() ? "glibc.malloc.hugetlb=1" : text + ":glibc.malloc.hugetlb=1";
}

namespace {

// Set for the started-again program only: "=" and the user's settings, or
// "-" where there were none. Not passed on: it is gone once read.
constexpr const char* kRestartedFrom = "QD_HEAP_RESTARTED_FROM";

// What the heap runs with, kept once the environment is given back: the
// text the environment held at the start, which stays where it is for the
// process's life (setenv puts a new text in its place), so that it can be
// read late in the exit too.
struct HeapSettings {
    bool recorded = false;
    const char* text = nullptr;
};
HeapSettings s_heap_settings;

void record_heap_settings()
{
    if (s_heap_settings.recorded) return;
    s_heap_settings.text = std::getenv("GLIBC_TUNABLES");
    s_heap_settings.recorded = true;
}

// The allocator read its settings when this program started: the user's
// own go back to the environment for the programs it starts.
bool give_back_user_settings()
{
    const char* from = std::getenv(kRestartedFrom);
    if (!from) return false;
    record_heap_settings();
    if (from[0] == '=') setenv("GLIBC_TUNABLES", from + 1, 1);
    else unsetenv("GLIBC_TUNABLES");
    unsetenv(kRestartedFrom);
    return true;
}

}  // namespace

const char* get_heap_settings()
{
    return s_heap_settings.recorded ? s_heap_settings.text : std::getenv("GLIBC_TUNABLES");
}

void restart_with_huge_page_heap(char** argv)
{
    if (give_back_user_settings()) return;
    if (!argv || !argv[0]) return;
    // Asking helps only where huge pages come on request ("always" gives
    // them unasked, "never" not at all).
    std::string mode;
    std::getline(std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"), mode);
    if (mode.find("[madvise]") == std::string::npos) return;
    const char* current = std::getenv("GLIBC_TUNABLES");
    const std::string settings = huge_page_heap_settings(current);
    if (settings.empty()) return;
    const bool had = current != nullptr;
    const std::string previous = had ? current : "";
    if (setenv(kRestartedFrom, had ? ("=" + previous).c_str() : "-", 1) != 0) return;
    if (setenv("GLIBC_TUNABLES", settings.c_str(), 1) == 0) execv("/proc/self/exe", argv);
    if (had) setenv("GLIBC_TUNABLES", previous.c_str(), 1);
    else unsetenv("GLIBC_TUNABLES");
    unsetenv(kRestartedFrom);
}

}  // namespace SysMemory
