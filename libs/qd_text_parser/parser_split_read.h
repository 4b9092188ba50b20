#pragma once
// While it lives, a large text file read on this thread (ParserFile::read
// without a progress bar) may be parsed in pieces on helper threads, cut
// where a top-level group closes. The tree, its line numbers and the read's
// messages are those of a read in one piece: a piece that would warn, or
// that does not start and end as a cut between top-level entries must,
// sends the whole text back to the one-piece read.

class ParserSplitReadScope {
public:
    // pieces: the most pieces a text is cut into (one: no cut); no piece is
    // shorter than min_piece_bytes.
    explicit ParserSplitReadScope(const unsigned int& pieces, const unsigned long long& min_piece_bytes = 16ull << 20);
    ~ParserSplitReadScope();
    ParserSplitReadScope(const ParserSplitReadScope&) = delete;
    ParserSplitReadScope& operator=(const ParserSplitReadScope&) = delete;

    // Whether a scope is alive on this thread.
    static bool is_active();

    // How the last split read on this thread went (the tests' view): the
    // pieces it was parsed in, one when it was read whole.
    static unsigned int get_last_piece_count();

private:
    unsigned int m_previous_pieces;
    unsigned long long m_previous_min;
};
