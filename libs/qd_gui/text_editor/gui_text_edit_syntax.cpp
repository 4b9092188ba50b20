// The editor's syntax colouring: the word lists and their matchers, the
// per-line scan, the block-comment pass in slices, run colours, the
// highlighted word and the words that are no syntax tokens.
#include <algorithm>

#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/text_editor/gui_text_edit.h"

using SyntaxColor = GuiTextEditLineInfo::SyntaxColor;
using SyntaxType = GuiTextEditLineInfo::SyntaxType;

namespace {
// Start and length are byte counts within one line. Both are cast to unsigned, so a caller must
// not pass negative values; the starts used in this code are positions already met in a scan.
void push(CoreVector<SyntaxColor>& runs, const int& start, const int& length, const SyntaxType& type)
{
    SyntaxColor run;
    run.start = static_cast<uint32_t>(start);
    run.length = static_cast<uint32_t>(length);
    run.type = type;
    runs.add(run);
}
}  // namespace

// ---- Lists -------------------------------------------------------------------------------------------------------

void GuiTextEdit::mark_all_lines_dirty()
{
    // Each line stores the generation it was last scanned in, so raising this counter makes all
    // stored scans stale at once without touching a line. compute_syntax_color then rescans a line
    // when it is next asked for it.
    ++m_scan_generation;
    m_comment_blocks_dirty = true;
}

// Shared by the list setters. The entries double as matchers that keep their progress from byte to
// byte, so each one is reset when its word changes; otherwise a half-finished match of the old
// word would go on against the new one.
void GuiTextEdit::install_list(CoreArray<KeywordData>& list, const CoreBasicArray<CoreString>& words)
{
    list.set_count(words.get_count());
    for (unsigned i = 0; i < words.get_count(); ++i) {
        list[i].word = words[i];
        list[i].reset();
    }
    if (!list.is_empty() && m_show_syntax_color) {
        mark_all_lines_dirty();
        set_is_dirty(true);
    }
}

void GuiTextEdit::set_keywords(const CoreBasicArray<CoreString>& words) { install_list(m_keywords, words); }
void GuiTextEdit::set_reserved_keywords(const CoreBasicArray<CoreString>& words)
{
    install_list(m_reserved_keywords, words);
}
void GuiTextEdit::set_preprocessor_keywords(const CoreBasicArray<CoreString>& words)
{
    install_list(m_preprocessor_keywords, words);
}
void GuiTextEdit::set_operators(const CoreBasicArray<CoreString>& words) { install_list(m_operators, words); }
void GuiTextEdit::set_strings(const CoreBasicArray<CoreString>& words) { install_list(m_strings, words); }
void GuiTextEdit::set_line_comments(const CoreBasicArray<CoreString>& words) { install_list(m_line_comments, words); }

void GuiTextEdit::set_block_comments(const CoreBasicArray<CoreString>& words)
{
    CoreVector<CoreString> unescaped;
    for (unsigned i = 0; i < words.get_count(); ++i) {
        CoreString w = words[i];
        w.replace("\\\"", "\"");
        unescaped.add(w);
    }
    install_list(m_block_comments, unescaped);
}

// Switching off drops the runs of both passes, so sorted_runs returns nothing for a line and
// get_variables_from_text falls back to cutting at spaces. widget_update also stops before the
// block pass while this is off.
void GuiTextEdit::set_show_syntax_color(bool on)
{
    m_show_syntax_color = on;
    if (!on) {
        for (int i = 0; i < m_index.count(); ++i) {
            m_index.info(i).syntax_colors.remove_all();
            m_index.info(i).comment_colors.remove_all();
        }
    }
    redraw();
}

void GuiTextEdit::recompute_all_syntax_color()
{
    if (!m_show_syntax_color) return;
    mark_all_lines_dirty();
    set_is_dirty(true);
}

// ---- Matching ---------------------------------------------------------------------------------------------------

bool GuiTextEdit::is_keyword(const char& c, const int& position, KeywordData& entry)
{
    // The matcher gets one byte per call and keeps its progress in the entry: start is where the
    // match began, matched the number of bytes seen. For "int" beginning at byte 4, the calls for
    // bytes 4 and 5 return false with matched at 1 and 2, and the call for byte 6 returns true.
    // Callers must feed consecutive bytes of one line and reset the entries between lines.
    const int length = static_cast<int>(entry.word.get_length());
    if (entry.matched == 0) {
        // The length test comes first: an empty word has no byte 0 to read, and it never matches.
        if (length == 0 || c != entry.word[0]) {
            entry.reset();
            return false;
        }
        entry.start = position;
        entry.matched = 1;
        return length == 1;
    }
    if (entry.start == -1) return false;
    // Bytes are compared only while some of the word is left, which keeps the index inside the
    // word.
    if (length < entry.matched || (entry.matched < length && c != entry.word[static_cast<unsigned>(entry.matched)])) {
        entry.reset();
        return false;
    }
    ++entry.matched;
    // A full match does not reset the entry, so the caller can still read start from it.
    return entry.matched == length;
}

bool GuiTextEdit::is_keywords_exists(const CoreString& word, const CoreArray<KeywordData>& list)
{
    for (unsigned i = 0; i < list.get_count(); ++i)
        if (list[i].word == word) return true;
    return false;
}

// Blanks the runs that start within from..to, both ends included; a run that starts earlier and
// reaches into the range keeps its colour. Runs are retyped, not removed, so indices held by a
// caller looping over the list stay valid.
void GuiTextEdit::disable_syntaxe_color(CoreVector<SyntaxColor>& runs, const int& from, const int& to)
{
    for (unsigned i = 0; i < runs.get_count(); ++i) {
        // Widened so that the unsigned start compares correctly with the signed bounds.
        const long long s = runs[i].start;
        if (s >= from && s <= to) runs[i].type = GuiTextEditLineInfo::SYNTAX_TYPE_NONE;
    }
}

// ---- The line scan ----------------------------------------------------------------------------------------------

void GuiTextEdit::compute_syntax_color(const int& first, const int& last)
{
    // Here last is inclusive, unlike end in the block pass. In an empty document the clamp gives
    // hi = -1 and the loop does not run.
    const int lo = std::max(first, 0);
    const int hi = std::min(last, m_index.count() - 1);
    CoreVector<int> string_open;  // per delimiter: the byte it opened at, -1 closed
    for (int l = lo; l <= hi; ++l) {
        GuiTextEditLineInfo& info = m_index.info(l);
        // Two separate reasons lead to a rescan: the line's own dirty flag, and a generation older
        // than the current one. Both marks are set before the scan, so an empty line, which is
        // left early, also counts as done.
        if (!info.dirty && info.scanned_generation == m_scan_generation) continue;
        info.dirty = false;
        info.scanned_generation = m_scan_generation;
        CoreVector<SyntaxColor>& runs = info.syntax_colors;
        runs.remove_all();
        for (CoreArray<KeywordData>* list : {&m_line_comments, &m_strings, &m_keywords, &m_preprocessor_keywords,
                                             &m_reserved_keywords, &m_operators})
            for (unsigned k = 0; k < list->get_count(); ++k) (*list)[k].reset();
        // Delimiters opened on the line before are forgotten, so a string that is not closed on
        // its own line gets no run.
        string_open.set_count(m_strings.get_count());
        for (unsigned k = 0; k < string_open.get_count(); ++k) string_open[k] = -1;
        const CoreString& s = m_index.line(l);
        const int n = static_cast<int>(s.get_length());
        if (n == 0) continue;
        int number_start = -1;
        bool has_comment = false;
        bool previous_separator = true;
        for (int i = 0; i < n; ++i) {
            const char c = s[static_cast<unsigned>(i)];
            // Numbers.
            if (number_start == -1) {
                // A digit opens a number only at the line start or after a separator, so the 1 in
                // "a1" is left alone. The number then reaches to the next separator, letters
                // included: with the space as the only separator, "7 0x1F" gives start 0, length 1
                // and start 2, length 4.
                if (is_number(c) && (previous_separator || i == 0)) number_start = i;
            } else if (is_separator(c)) {
                push(runs, number_start, i - number_start, GuiTextEditLineInfo::SYNTAX_TYPE_NUMBER);
                number_start = -1;
            }
            // Line comments.
            for (unsigned k = 0; k < m_line_comments.get_count(); ++k) {
                KeywordData& e = m_line_comments[k];
                if (is_keyword(c, i, e)) {
                    // The run covers the rest of the line, yet the scan goes on, because a string
                    // closed later can show that the marker lay inside it. In the text "a//b",
                    // quotes included, the quotes at 0 and 5 blank the comment run that began at
                    // 2.
                    push(runs, e.start, n - e.start, GuiTextEditLineInfo::SYNTAX_TYPE_LINE_COMMENT);
                    e.reset();
                    has_comment = true;
                }
            }
            // Strings.
            for (unsigned k = 0; k < m_strings.get_count(); ++k) {
                KeywordData& e = m_strings[k];
                if (!is_keyword(c, i, e)) continue;
                if (string_open[k] == -1) {
                    string_open[k] = i;
                } else {
                    const int o = string_open[k];
                    // Runs found between the delimiters are blanked before the string's own run is
                    // added, or that run would be blanked with them. In x="ab" the delimiters at 2
                    // and 5 give start 2 and length 4.
                    disable_syntaxe_color(runs, o, i);
                    push(runs, o, i - o + 1, GuiTextEditLineInfo::SYNTAX_TYPE_STRING);
                    string_open[k] = -1;
                }
                e.reset();
            }
            // Keywords, preprocessor keywords, reserved keywords.
            const std::pair<CoreArray<KeywordData>*, SyntaxType> words[] = {
                {&m_keywords, GuiTextEditLineInfo::SYNTAX_TYPE_KEYWORD},
                {&m_preprocessor_keywords, GuiTextEditLineInfo::SYNTAX_TYPE_PREPROCESSOR},
                {&m_reserved_keywords, GuiTextEditLineInfo::SYNTAX_TYPE_RESERVED_KEYWORD}};
            for (const auto& [list, type] : words) {
                for (unsigned k = 0; k < list->get_count(); ++k) {
                    KeywordData& e = (*list)[k];
                    if (!is_keyword(c, i, e)) continue;
                    const int st = e.start;
                    // A word gets a run only if it stands alone. With "int" in the list, "print"
                    // matches at bytes 2 to 4, but the r before it is no separator, so nothing is
                    // pushed.
                    const bool before = st == 0 || is_separator(s[static_cast<unsigned>(st - 1)]);
                    const bool after = i == n - 1 || is_separator(s[static_cast<unsigned>(i + 1)]);
                    if (before && after) {
                        push(runs, st, i - st + 1, type);
                        e.reset();
                    }
                }
            }
            // Operators, also inside words.
            for (unsigned k = 0; k < m_operators.get_count(); ++k) {
                // Entries are matched independently of each other, so their runs may overlap. If
                // both = and == are listed, the text == produces three runs: one for each byte and
                // one for the pair.
                KeywordData& e = m_operators[k];
                if (is_keyword(c, i, e)) {
                    push(runs, e.start, i - e.start + 1, GuiTextEditLineInfo::SYNTAX_TYPE_OPERATOR);
                    e.reset();
                }
            }
            // Updated last, so that the number test sees the byte before the current one.
            previous_separator = is_separator(c);
        }
        // The flag is only a hint: a string may have blanked the comment run by now, so the type
        // of each run decides.
        if (has_comment) {
            for (unsigned r = 0; r < runs.get_count(); ++r) {
                if (runs[r].type != GuiTextEditLineInfo::SYNTAX_TYPE_LINE_COMMENT) continue;
                const SyntaxColor comment = runs[r];
                // This blanks the comment's own run as well, which is why its type is put back
                // afterwards. In "// a // b" the first comment blanks the second, and the loop
                // then passes over the second.
                disable_syntaxe_color(runs, static_cast<int>(comment.start),
                                      static_cast<int>(comment.start + comment.length));
                runs[r].type = GuiTextEditLineInfo::SYNTAX_TYPE_LINE_COMMENT;
            }
        }
        // A number that reaches the end of the line has met no separator to close it.
        if (number_start != -1) push(runs, number_start, n - number_start, GuiTextEditLineInfo::SYNTAX_TYPE_NUMBER);
    }
}

// ---- The block-comment pass ----------------------------------------------------------------------------------------

void GuiTextEdit::compute_comment_blocks_syntax_color(const int& first, const int& end)
{
    const int count = m_index.count();
    for (int l = std::max(first, 0); l < count && l < end; ++l) {
        GuiTextEditLineInfo& info = m_index.info(l);
        CoreVector<SyntaxColor>& runs = info.comment_colors;
        runs.remove_all();
        int opening_start = -1;
        bool opened_here = false;
        const CoreString& s = m_index.line(l);
        const int n = static_cast<int>(s.get_length());
        for (int i = 0; i < n; ++i) {
            const char c = s[static_cast<unsigned>(i)];
            if (m_open_block_comment != -1) {
                const unsigned closer = static_cast<unsigned>(m_open_block_comment + 1);
                if (closer < m_block_comments.get_count() && is_keyword(c, i, m_block_comments[closer])) {
                    m_open_block_comment = -1;
                    if (opened_here) push(runs, opening_start, i - opening_start + 1, GuiTextEditLineInfo::SYNTAX_TYPE_BLOCK_COMMENT);
                    else push(runs, 0, i + 1, GuiTextEditLineInfo::SYNTAX_TYPE_BLOCK_COMMENT);
                    opened_here = false;
                    m_block_comments[closer].reset();
                }
            } else {
                for (unsigned k = 0; k + 1 < m_block_comments.get_count(); k += 2) {
                    if (is_keyword(c, i, m_block_comments[k])) {
                        m_open_block_comment = static_cast<int>(k);
                        opened_here = true;
                        opening_start = m_block_comments[k].start;
                    }
                }
            }
        }
        // The comment is still open at the line end: the run begins at the opener, or covers the
        // whole line if the opener is on an earlier one. An empty line inside a comment gets a run
        // of length 0, which readers of the runs must accept.
        if (opened_here && m_open_block_comment != -1)
            push(runs, opening_start, n - opening_start, GuiTextEditLineInfo::SYNTAX_TYPE_BLOCK_COMMENT);
        else if (m_open_block_comment != -1 && runs.is_empty())
            push(runs, 0, n, GuiTextEditLineInfo::SYNTAX_TYPE_BLOCK_COMMENT);
        // Partial matches end with the line: a * at the end of one line and a / at the start of
        // the next do not close a comment. The open comment itself carries over.
        for (unsigned k = 0; k < m_block_comments.get_count(); ++k) m_block_comments[k].reset();
    }
}

void GuiTextEdit::widget_update()
{
    if (m_layout_dirty) {
        refresh_layout();
        focus_on_cursor();
    }
    if (!m_show_syntax_color) return;
    // The first update after a change only prepares the pass, and later updates do the work. A
    // change in the middle of a pass starts it over too, since the state of a line depends on all
    // lines before it.
    if (m_comment_blocks_dirty) {
        m_comment_blocks_dirty = false;
        m_comment_blocks_running = true;
        m_comment_blocks_next_line = 0;
        m_open_block_comment = -1;
        set_is_dirty(true);
    } else if (m_comment_blocks_running) {
        // One update handles at most 250 lines, which spreads the work on a long text. With 600
        // lines, three updates cover 0 to 249, 250 to 499 and 500 to 599; the next line is then
        // 750, which ends the pass and requests the redraw.
        const int n = m_comment_blocks_next_line;
        compute_comment_blocks_syntax_color(n, n + 250);
        m_comment_blocks_next_line += 250;
        if (m_comment_blocks_next_line >= m_index.count()) {
            m_comment_blocks_next_line = 0;
            m_comment_blocks_running = false;
            redraw();
        } else {
            set_is_dirty(true);
        }
    }
}

// ---- Colours -----------------------------------------------------------------------------------------------------

void GuiTextEdit::get_text_color(SyntaxType& type, unsigned char& r, unsigned char& g, unsigned char& b) const
{
    // A disabled widget ends up with the plain text colour of the disabled group, whatever the
    // type. m_show_as_disabled alone also takes the disabled group but keeps the syntax roles, so
    // the type still selects the colour.
    const bool disabled = !is_enabled();
    const GuiColorScheme::Group group =
        disabled || m_show_as_disabled ? GuiColorScheme::GROUP_DISABLED : GuiColorScheme::GROUP_NORMAL;
    GuiColorScheme::Role role = m_text_color;
    switch (type) {
    case GuiTextEditLineInfo::SYNTAX_TYPE_LINE_COMMENT: role = GuiColorScheme::ROLE_SYNTAX_COMMENT; break;
    case GuiTextEditLineInfo::SYNTAX_TYPE_BLOCK_COMMENT: role = GuiColorScheme::ROLE_SYNTAX_COMMENT_BLOCK; break;
    case GuiTextEditLineInfo::SYNTAX_TYPE_NUMBER: role = GuiColorScheme::ROLE_SYNTAX_NUMBER; break;
    case GuiTextEditLineInfo::SYNTAX_TYPE_STRING: role = GuiColorScheme::ROLE_SYNTAX_DELIMITED; break;
    case GuiTextEditLineInfo::SYNTAX_TYPE_KEYWORD: role = GuiColorScheme::ROLE_SYNTAX_KEYWORD_1; break;
    case GuiTextEditLineInfo::SYNTAX_TYPE_PREPROCESSOR: role = GuiColorScheme::ROLE_SYNTAX_KEYWORD_2; break;
    case GuiTextEditLineInfo::SYNTAX_TYPE_RESERVED_KEYWORD: role = GuiColorScheme::ROLE_SYNTAX_KEYWORD_3; break;
    case GuiTextEditLineInfo::SYNTAX_TYPE_OPERATOR: role = GuiColorScheme::ROLE_SYNTAX_SPECIAL; break;
    default: break;
    }
    get_color(group, role, r, g, b);
    if (disabled) get_color(GuiColorScheme::GROUP_DISABLED, m_text_color, r, g, b);
}

// Merges the runs of both passes, ordered by start, into out, whose old content is dropped.
// Overlapping runs are all kept, so a reader must handle a run that starts before the previous one
// has ended.
void GuiTextEdit::sorted_runs(const GuiTextEditLineInfo& info, CoreVector<SyntaxColor>& out)
{
    out.remove_all();
    out.add_array(info.comment_colors);
    const unsigned blocks = out.get_count();
    out.add_array(info.syntax_colors);
    // Stable on (start, block first): block runs come first in the input.
    std::stable_sort(out.get_data(), out.get_data() + out.get_count(),
                     [](const SyntaxColor& a, const SyntaxColor& b) { return a.start < b.start; });
    (void)blocks;
}

// ---- Highlighted word -----------------------------------------------------------------------------------------------

void GuiTextEdit::set_highlighted_word(const CoreString& word, const bool& partial, bool case_sensitive)
{
    m_highlighted_word = word;
    m_highlight_partial = partial;
    m_highlight_case_sensitive = case_sensitive;
    redraw();
}

void GuiTextEdit::disable_highlighted_word()
{
    m_highlighted_word = CoreString();
    m_highlight_partial = false;
    m_highlight_case_sensitive = true;
}

void GuiTextEdit::set_highlighted_word_auto_mode(const bool& on)
{
    m_highlighted_word_auto_mode = on;
    m_highlighted_word = CoreString();
}

void GuiTextEdit::select_highlighted_word()
{
    // Cleared first, so that each early return below leaves no word highlighted. A selection
    // within the cursor's line comes before the word at the cursor and needs no auto mode.
    m_highlighted_word = CoreString();
    if (m_cursor_column != -1 && m_selection_column != -1 && m_selection_line == m_cursor_line) {
        m_highlighted_word = get_text_selected();
        return;
    }
    if (!m_highlighted_word_auto_mode || m_cursor_column == -1) return;
    if (m_cursor_line < 0 || m_cursor_line >= m_index.count()) return;
    const CoreString& s = m_index.line(m_cursor_line);
    // A column equal to the length is valid: the cursor then stands after the last byte.
    if (m_cursor_column > static_cast<int>(s.get_length())) return;
    int sc = m_cursor_column, sl = m_cursor_line;
    // Each bound starts at the cursor and moves outwards, unless the byte next to it on that side
    // passes is_characters_group. A bound that does not move stays at the cursor, so a cursor at
    // the edge of a word still finds that word.
    if (sc > 0 && !GuiLineEdit::is_characters_group(s[static_cast<unsigned>(sc - 1)])) get_previous_group_position(sc, sl);
    int ec = m_cursor_column, el = m_cursor_line;
    if (ec < static_cast<int>(s.get_length()) && !GuiLineEdit::is_characters_group(s[static_cast<unsigned>(ec)]))
        get_next_group_position(ec, el);
    // A step to another group may leave the cursor's line, which sl and el reveal; such a span,
    // like an empty one, highlights nothing.
    if (sl != m_cursor_line || el != m_cursor_line || sc >= ec) return;
    CoreString word = s.sub_string(static_cast<unsigned>(sc), static_cast<unsigned>(ec - sc)).get_trim();
    if (word.is_empty() || is_keywords_exists(word, m_keywords) || is_keywords_exists(word, m_preprocessor_keywords) ||
        is_keywords_exists(word, m_reserved_keywords))
        return;
    const GuiTextEditLineInfo& info = m_index.info(m_cursor_line);
    // A line-comment run reaches to the end of the line, so comparing the starts is enough to tell
    // that the word lies in the comment.
    for (unsigned r = 0; r < info.syntax_colors.get_count(); ++r)
        if (info.syntax_colors[r].type == GuiTextEditLineInfo::SYNTAX_TYPE_LINE_COMMENT &&
            static_cast<long long>(sc) >= info.syntax_colors[r].start)
            return;
    m_highlighted_word = word;
}

// ---- Words for completion ---------------------------------------------------------------------------------------------

CoreSet<CoreString> GuiTextEdit::get_variables_from_text()
{
    // Brings the runs up to date first; lines whose scan is still current cost only a check.
    if (m_show_syntax_color) compute_syntax_color(0, m_index.count() - 1);
    CoreSet<CoreString> out;
    CoreVector<SyntaxColor> runs;
    for (int l = 0; l < m_index.count(); ++l) {
        const CoreString& s = m_index.line(l);
        sorted_runs(m_index.info(l), runs);
        if (runs.is_empty()) {
            if (s.get_trim().is_empty()) continue;
            // With no runs to cut at, the line is cut at spaces. A gap between runs, in contrast,
            // is added as one entry even if it holds several words.
            CoreVector<CoreString> pieces = s.split(" ");
            for (unsigned k = 0; k < pieces.get_count(); ++k) out.add(pieces[k]);
            continue;
        }
        // b is the end of the last run used, so the text from b to the next start is covered by no
        // run. For "int foo = 1" with the runs (0, 3), (8, 1) and (10, 1), the gaps trim to foo
        // and to nothing, so foo alone is added.
        unsigned b = 0;
        for (unsigned r = 0; r < runs.get_count(); ++r) {
            // A run that starts inside the previous one is skipped; the unsigned subtraction below
            // would otherwise wrap to a huge length.
            if (runs[r].start < b) continue;
            CoreString piece = s.sub_string(b, runs[r].start - b).get_trim();
            if (!piece.is_empty()) out.add(piece);
            b = runs[r].start + runs[r].length;
        }
        if (b < s.get_length()) {
            CoreString piece = s.sub_string(b).get_trim();
            if (!piece.is_empty()) out.add(piece);
        }
    }
    return out;
}
