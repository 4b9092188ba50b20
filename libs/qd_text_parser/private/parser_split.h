#pragma once
// What a piece of a split read tells its caller (parser_split_read.h): the
// read runs quiet, and notes instead what it would have said and how its
// top level began and ended.

#include "qd_base/core_string.h"
#include "qd_base/core_version.h"

class ParserGroup;

struct ParserSplitCheck {
    unsigned int first_line = 1;      // the piece's first line in the whole text
    bool would_log = false;           // a message was held back
    bool starts_with_entry = false;   // the first top-level word began an entry
    bool ends_with_group = false;     // the last top-level word closed an entry's group
};

// The check of the piece being read on this thread, or null.
extern thread_local ParserSplitCheck* t_parser_split_check;

// True (and noted) when a message is to be held back on this thread; a
// piece notes every problem it meets, whether or not the log level would
// show it, since a problem may change how the next piece is to be read.
inline bool parser_split_holds_message()
{
    if (!t_parser_split_check) return false;
    t_parser_split_check->would_log = true;
    return true;
}

namespace parser_split {
// Whether reads on this thread may be split (a scope is alive), for a text
// of this length.
bool wants_split(const unsigned long long& length);
// Reads text into root as root.set_text(text, version, nullptr) would,
// with the same tree, messages and result, in pieces where it can.
bool set_text(ParserGroup& root, const CoreString& text, const CoreVersion& version);
} // namespace parser_split
