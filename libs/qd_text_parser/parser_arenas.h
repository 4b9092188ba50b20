#pragma once
// The memory of the trees read from text, as the process holds it: how many
// arenas are alive (one for each read's top-level entries, one for about
// every 8 MiB of the entries its top-level groups hold, and one for about
// every 8 MiB of what the groups of those entries hold, each freed with its
// last object).

#include <memory>

long parser_get_live_arena_count();

// While it lives, the entries, values and groups this thread makes, with
// the characters of their strings, come from one arena of large blocks, as
// a read's do (one heap block for many, freed with the last of them): for a
// tree that is built, used and dropped at once, such as one being written.
class ParserTreeScope {
public:
    ParserTreeScope();
    ~ParserTreeScope();
    ParserTreeScope(const ParserTreeScope&) = delete;
    ParserTreeScope& operator=(const ParserTreeScope&) = delete;

private:
    struct State;
    std::unique_ptr<State> m_state;
};
