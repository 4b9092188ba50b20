#pragma once
// Hints to the system about how fresh memory will be used.

#include <cstddef>
#include <string>

namespace SysMemory {

// Asks for huge pages behind the whole huge pages inside [data, data + bytes)
// of memory not yet written, so that its first writes fault one huge page at
// a time instead of one page at a time; a hint only (nothing when bytes is
// below kHugeAdviceBytes or the system has no such pages), the contents are
// unchanged.
void advise_huge_pages(void* data, const size_t& bytes);

// Smaller blocks are not advised: at most a huge page of them would change.
constexpr size_t kHugeAdviceBytes = size_t(4) << 20;

// The C library allocator's settings text that asks it for huge pages behind
// its heap, made from the current one (null when unset): "" when it already
// says how to use them, else the current settings with that one added.
std::string huge_page_heap_settings(const char* current);

// Starts the program again in place (same process, same arguments) with its
// allocator asking for huge pages behind the heap, where the system gives
// them on request only: a process about to fill a large heap then faults a
// huge page at a time instead of a page at a time. Returns, with the
// environment as it was, when the allocator already has such a setting, the
// system gives none (or gives them unasked) or the start fails; call it
// before anything that the start would lose (threads, output, open files).
// Called again in the started program, it gives the user's own settings
// back to the environment (the allocator read its own at the start), so
// the programs this one starts run with the user's allocator, not ours.
void restart_with_huge_page_heap(char** argv);

// The allocator settings text this process's heap runs with: what the
// environment held when the program started (once restarted, ours, though
// the environment holds the user's again); null when there were none.
const char* get_heap_settings();

}  // namespace SysMemory
