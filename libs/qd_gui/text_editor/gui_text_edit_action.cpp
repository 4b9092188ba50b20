/*
 * Applies and reverts single edits on two parallel lists, line texts and line infos, and keeps
 * arrays of node handles and pixel widths in step with them. An action's redo or undo finds its
 * line through the helpers of the base class, changes it, and marks it for a new scan and
 * measurement where the text changed. The helpers use the index only if it wraps the very lists
 * passed in, and walk the lists otherwise. Some actions save during redo what their undo puts
 * back, so redo comes first, and line numbers fit only when steps are reverted in reverse order.
 */
#include "qd_gui/text_editor/gui_text_edit_action.h"

#include <algorithm>

// A value outside the enumerators, such as 9, matches no case and reaches the return after the
// switch.
const char* GuiTextEditLineInfo::get_syntax_type_name(const SyntaxType& type)
{
    switch (type) {
    case SYNTAX_TYPE_NONE: return "SYNTAX_TYPE_NONE";
    case SYNTAX_TYPE_LINE_COMMENT: return "SYNTAX_TYPE_LINE_COMMENT";
    case SYNTAX_TYPE_BLOCK_COMMENT: return "SYNTAX_TYPE_BLOCK_COMMENT";
    case SYNTAX_TYPE_NUMBER: return "SYNTAX_TYPE_NUMBER";
    case SYNTAX_TYPE_STRING: return "SYNTAX_TYPE_STRING";
    case SYNTAX_TYPE_KEYWORD: return "SYNTAX_TYPE_KEYWORD";
    case SYNTAX_TYPE_PREPROCESSOR: return "SYNTAX_TYPE_PREPROCESSOR";
    case SYNTAX_TYPE_RESERVED_KEYWORD: return "SYNTAX_TYPE_RESERVED_KEYWORD";
    case SYNTAX_TYPE_OPERATOR: return "SYNTAX_TYPE_OPERATOR";
    }
    return "SYNTAX_TYPE_UNKNOWN";
}

// ---- The index ---------------------------------------------------------------------------------------------

void GuiTextEditLineIndex::insert(const int& i, const CoreString& text, const GuiTextEditLineInfo& info)
{
    // Out-of-range positions are clamped, not refused: with 4 lines, -3 inserts at the front and 9
    // appends.
    const size_t at = static_cast<size_t>(std::clamp(i, 0, count()));
    const bool tail = at == m_line_nodes.size();
    // The neighbour's handle is read before the arrays shift below; a null handle stands for the
    // end of the list.
    auto* line = m_lines.insert_before(tail ? nullptr : m_line_nodes[at], text);
    auto* line_info = m_infos.insert_before(tail ? nullptr : m_info_nodes[at], info);
    m_line_nodes.insert(m_line_nodes.begin() + static_cast<std::ptrdiff_t>(at), line);
    m_info_nodes.insert(m_info_nodes.begin() + static_cast<std::ptrdiff_t>(at), line_info);
    // All three arrays must grow at the same position, or line i would be paired with another
    // line's info or width.
    m_widths.insert(m_widths.begin() + static_cast<std::ptrdiff_t>(at), -1);
}

void GuiTextEditLineIndex::remove(const int& i)
{
    // Unlike insert, an index out of range is ignored here, so a bad number never deletes a
    // neighbouring line.
    if (i < 0 || i >= count()) return;
    const size_t at = static_cast<size_t>(i);
    // The nodes go first, while their handles are still in the arrays.
    m_lines.remove(m_line_nodes[at]);
    m_infos.remove(m_info_nodes[at]);
    m_line_nodes.erase(m_line_nodes.begin() + static_cast<std::ptrdiff_t>(at));
    m_info_nodes.erase(m_info_nodes.begin() + static_cast<std::ptrdiff_t>(at));
    m_widths.erase(m_widths.begin() + static_cast<std::ptrdiff_t>(at));
}

// Each array is erased once for the whole range, so the remaining entries shift once and not n
// times.
void GuiTextEditLineIndex::remove_first(const int& n)
{
    const size_t end = static_cast<size_t>(std::clamp(n, 0, count()));
    if (end == 0) return;
    for (size_t k = 0; k < end; ++k) {
        m_lines.remove(m_line_nodes[k]);
        m_infos.remove(m_info_nodes[k]);
    }
    m_line_nodes.erase(m_line_nodes.begin(), m_line_nodes.begin() + static_cast<std::ptrdiff_t>(end));
    m_info_nodes.erase(m_info_nodes.begin(), m_info_nodes.begin() + static_cast<std::ptrdiff_t>(end));
    m_widths.erase(m_widths.begin(), m_widths.begin() + static_cast<std::ptrdiff_t>(end));
}

void GuiTextEditLineIndex::remove_all()
{
    m_lines.remove_all();
    m_infos.remove_all();
    m_line_nodes.clear();
    m_info_nodes.clear();
    m_widths.clear();
}

void GuiTextEditLineIndex::remove_from(const int& i)
{
    const size_t from = static_cast<size_t>(std::clamp(i, 0, count()));
    // The test compares before it decrements, so the unsigned k also stops correctly at from = 0.
    // With 5 lines and from = 3 the body sees k = 4, then 3.
    for (size_t k = m_line_nodes.size(); k-- > from;) {
        m_lines.remove(m_line_nodes[k]);
        m_infos.remove(m_info_nodes[k]);
    }
    m_line_nodes.resize(from);
    m_info_nodes.resize(from);
    m_widths.resize(from);
}

// Texts and infos are paired purely by their order, so both lists must have the same length. Every
// measured width is forgotten.
void GuiTextEditLineIndex::rebuild()
{
    m_line_nodes.clear();
    m_info_nodes.clear();
    for (auto* n = m_lines.get_first(); n; n = n->get_next()) m_line_nodes.push_back(n);
    for (auto* n = m_infos.get_first(); n; n = n->get_next()) m_info_nodes.push_back(n);
    m_widths.assign(m_line_nodes.size(), -1);
}

// ---- Actions -------------------------------------------------------------------------------------------------

namespace {
// Takes time linear in i and gives null outside 0 to count - 1.
template <class T> typename CoreList<T>::Node* walk(CoreList<T>& list, const int& i)
{
    if (i < 0 || static_cast<uint32_t>(i) >= list.get_count()) return nullptr;
    auto* n = list.get_first();
    for (int k = 0; k < i; ++k) n = n->get_next();
    return n;
}
}  // namespace

// The pointer refers to the text inside the list node, so it must not be used after that line is
// removed.
CoreString* GuiTextEditAction::line_text(CoreList<CoreString>& lines, const int& i) const
{
    if (m_index && &m_index->lines() == &lines) return i >= 0 && i < m_index->count() ? &m_index->line(i) : nullptr;
    auto* n = walk(lines, i);
    return n ? &n->get_item() : nullptr;
}

GuiTextEditLineInfo* GuiTextEditAction::line_info(CoreList<GuiTextEditLineInfo>& infos, const int& i) const
{
    if (m_index && &m_index->infos() == &infos) return i >= 0 && i < m_index->count() ? &m_index->info(i) : nullptr;
    auto* n = walk(infos, i);
    return n ? &n->get_item() : nullptr;
}

void GuiTextEditAction::insert_at(CoreList<CoreString>& lines, CoreList<GuiTextEditLineInfo>& infos, const int& i,
                                  const CoreString& text, const GuiTextEditLineInfo& info) const
{
    // Both lists have to match, because the index changes both at once.
    if (m_index && &m_index->lines() == &lines && &m_index->infos() == &infos) {
        m_index->insert(i, text, info);
        return;
    }
    // When i equals the count, walk gives null and the line is appended.
    lines.insert_before(walk(lines, i), text);
    infos.insert_before(walk(infos, i), info);
}

void GuiTextEditAction::remove_at(CoreList<CoreString>& lines, CoreList<GuiTextEditLineInfo>& infos, const int& i) const
{
    if (m_index && &m_index->lines() == &lines && &m_index->infos() == &infos) {
        m_index->remove(i);
        return;
    }
    lines.remove(walk(lines, i));
    infos.remove(walk(infos, i));
}

void GuiTextEditAction::touched(CoreList<GuiTextEditLineInfo>& infos, const int& i) const
{
    if (GuiTextEditLineInfo* info = line_info(infos, i)) info->dirty = true;
    if (m_index && &m_index->infos() == &infos && i >= 0 && i < m_index->count()) m_index->width(i) = -1;
}

namespace {
// Positions are clamped into the line, so a stale action never reaches past it.
unsigned clamp_to(const CoreString& s, const int& p)
{
    return static_cast<unsigned>(std::clamp(p, 0, static_cast<int>(s.get_length())));
}
}  // namespace

void GuiTextEditActionInsertText::redo(CoreList<CoreString>& lines, CoreList<GuiTextEditLineInfo>& infos, int&, int&)
{
    CoreString* s = line_text(lines, m_line);
    if (!s) return;
    s->insert(clamp_to(*s, m_position), m_text);
    touched(infos, m_line);
}

void GuiTextEditActionInsertText::undo(CoreList<CoreString>& lines, CoreList<GuiTextEditLineInfo>& infos, int&, int&)
{
    CoreString* s = line_text(lines, m_line);
    if (!s) return;
    // Takes out as many bytes as redo put in; m_text stays in the action for another redo.
    s->remove(clamp_to(*s, m_position), m_text.get_length());
    touched(infos, m_line);
}

void GuiTextEditActionRemoveText::redo(CoreList<CoreString>& lines, CoreList<GuiTextEditLineInfo>& infos, int&, int&)
{
    CoreString* s = line_text(lines, m_line);
    if (!s || m_count <= 0) return;
    const unsigned at = clamp_to(*s, m_position);
    // The text is saved afresh on each redo. Removing by its length, not by m_count, keeps the
    // removed bytes and those undo reinserts equal in number.
    m_text = s->sub_string(at, static_cast<unsigned>(m_count));
    s->remove(at, m_text.get_length());
    touched(infos, m_line);
}

void GuiTextEditActionRemoveText::undo(CoreList<CoreString>& lines, CoreList<GuiTextEditLineInfo>& infos, int&, int&)
{
    CoreString* s = line_text(lines, m_line);
    if (!s) return;
    s->insert(clamp_to(*s, m_position), m_text);
    touched(infos, m_line);
}

void GuiTextEditActionSetLine::redo(CoreList<CoreString>& lines, CoreList<GuiTextEditLineInfo>& infos, int&, int&)
{
    CoreString* s = line_text(lines, m_line);
    if (!s) return;
    // The swap leaves the former text in the action, so undo is the same call again: line "a" with
    // stored "b" becomes "b" with stored "a", and the next swap restores "a". This holds only
    // while redo and undo alternate.
    s->swap(m_text);
    touched(infos, m_line);
}

void GuiTextEditActionInsertLine::redo(CoreList<CoreString>& lines, CoreList<GuiTextEditLineInfo>& infos, int&, int&)
{
    // The count itself is allowed and appends; the sign is tested first because the cast would
    // turn a negative line into a huge number.
    if (m_line < 0 || static_cast<uint32_t>(m_line) > lines.get_count()) return;
    insert_at(lines, infos, m_line, m_text, m_line_info);
}

void GuiTextEditActionInsertLine::undo(CoreList<CoreString>& lines, CoreList<GuiTextEditLineInfo>& infos, int&, int&)
{
    remove_at(lines, infos, m_line);
}

void GuiTextEditActionRemoveLine::redo(CoreList<CoreString>& lines, CoreList<GuiTextEditLineInfo>& infos, int&, int&)
{
    CoreString* s = line_text(lines, m_line);
    GuiTextEditLineInfo* info = line_info(infos, m_line);
    if (!s || !info) return;
    // Both copies must be made before the removal, since s and info point into the nodes about to
    // go.
    m_text = *s;
    m_line_info = *info;
    remove_at(lines, infos, m_line);
}

void GuiTextEditActionRemoveLine::undo(CoreList<CoreString>& lines, CoreList<GuiTextEditLineInfo>& infos, int&, int&)
{
    if (m_line < 0 || static_cast<uint32_t>(m_line) > lines.get_count()) return;
    insert_at(lines, infos, m_line, m_text, m_line_info);
    // The saved info may have dirty == false from before the removal, so the restored line is
    // marked for a new scan.
    touched(infos, m_line);
}
