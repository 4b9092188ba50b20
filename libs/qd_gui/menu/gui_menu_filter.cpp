// Typing to filter an open top-level menu: the filter item, the typed text,
// the recursive visibility pass over the menu tree, the flat list of fewer
// than 25 matches under their menu paths, and the word-matching rule.
#include <FL/Fl.H>

#include <cstring>
#include <string>
#include <vector>

#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/private/gui_menu_hover_watch.h"

namespace {

bool is_lower(const char& c) { return c >= 'a' && c <= 'z'; }
bool is_upper(const char& c) { return c >= 'A' && c <= 'Z'; }
// What make_identifier keeps, "_" aside (read as a blank).
bool is_word_char(const char& c) { return is_lower(c) || is_upper(c) || (c >= '0' && c <= '9'); }
char to_lower(const char& c) { return is_upper(c) ? char(c - 'A' + 'a') : c; }

// The filter's words in lower case, kept while the filter stays the same
// (a visibility pass matches every entry against one filter).
const std::vector<std::string>& filter_words(const CoreString& filter)
{
    thread_local std::string source;
    thread_local std::vector<std::string> words;
    thread_local bool made = false;
    if (made && source.size() == filter.get_length() &&
        std::memcmp(source.data(), filter.get_data(), source.size()) == 0)
        return words;
    source.assign(filter.get_data(), filter.get_length());
    words.clear();
    std::string word;
    for (const char c : source) {
        if (is_word_char(c))
            word += to_lower(c);
        else if (!word.empty())
            words.push_back(word), word.clear();
    }
    if (!word.empty()) words.push_back(word);
    made = true;
    return words;
}

// The filter word starts within the text word [begin, end): at its start,
// or where a lower-case letter meets an upper-case one as written.
bool starts_within(const char* begin, const char* end, const std::string& filter_word)
{
    const size_t n = filter_word.size();
    if (n == 0 || size_t(end - begin) < n) return false;
    for (const char* at = begin; at + n <= end; ++at) {
        if (at != begin && !(is_lower(at[-1]) && is_upper(at[0]))) continue;
        size_t k = 0;
        while (k < n && to_lower(at[k]) == filter_word[k]) ++k;
        if (k == n) return true;
    }
    return false;
}

}  // namespace

bool GuiMenu::is_visible_by_filter(CoreString text, CoreString filter) { return matches_filter(text, filter); }

bool GuiMenu::matches_filter(const CoreString& text, const CoreString& filter)
{
    if (filter.is_empty()) return true;
    if (text.is_empty()) return false;
    const char* data = text.get_data();
    const char* const stop = data + text.get_length();
    // Every filter word needs a word of the text to start in (one text word
    // may serve several filter words).
    for (const std::string& filter_word : filter_words(filter)) {
        bool found = false;
        for (const char* p = data; p < stop && !found;) {
            while (p < stop && !is_word_char(*p)) ++p;
            const char* begin = p;
            while (p < stop && is_word_char(*p)) ++p;
            if (p > begin) found = starts_within(begin, p, filter_word);
        }
        if (!found) return false;
    }
    return true;
}

void GuiMenu::add_filter_item()
{
    if (m_filter_item) remove_filter_item();
    auto item = std::make_unique<GuiMenuItem>(CoreString("[press any key to filter]"));
    item->set_is_clickable(false);
    item->set_italic(true);
    item->m_holder = this;
    m_filter_item = item.get();
    m_item_storage.push_back(std::move(item));
    m_filter_text.clear();
    m_size_dirty = true;
}

void GuiMenu::remove_filter_item()
{
    if (GuiMenuItem* item = m_filter_item) {
        m_all_entries.remove_item(item);
        m_filtered_list.remove_item(item);
        destroy_item(item);
        m_filter_item = nullptr;
    }
    m_all_entries.remove_item(m_results_header.get());
    m_filtered_list.remove_item(m_results_header.get());
    m_size_dirty = true;
    m_filter_text.clear();
}

void GuiMenu::refresh_filter_label()
{
    if (!m_filter_item) return;
    m_filter_item->set_name(m_filter_text.is_empty() ? CoreString("[press any key to filter]")
                                                     : CoreString("Filter:  ") + m_filter_text);
    m_filter_item->set_faded(true);
}

void GuiMenu::add_highlight_words(const CoreString& filter)
{
    // Marked word by word, as the words are matched.
    for (const std::string& word : filter_words(filter)) m_highlight_words.add(CoreString(word.c_str()));
}

void GuiMenu::clear_temporary_separators()
{
    const CoreVector<GuiMenuItem*> separators = m_temporary_separators;
    for (GuiMenuItem* separator : separators) destroy_item(separator);
    m_temporary_separators.remove_all();
}

bool GuiMenu::on_key_pressed()
{
    if (!m_filter_enabled) return false;
    const int key = Gui::get_last_key_pressed();
    const CoreString typed = Gui::get_key_pressed_text();
    CoreString filter = m_filter_text;
    if (typed.is_empty()) {
        if (key != FL_BackSpace) return false;
        // The last character goes, with all its bytes.
        unsigned int end = filter.get_length();
        while (end > 0 && (static_cast<unsigned char>(filter[end - 1]) & 0xC0) == 0x80) --end;
        filter.remove(end > 0 ? end - 1 : 0);
    } else {
        const unsigned int n =
            std::min<unsigned int>(unsigned(Gui::get_count_of_next_character(typed[0])), typed.get_length());
        filter += typed.sub_string(0, n);
    }
    m_results_header->m_name.clear();
    CoreVector<filters_items_and_path> results;
    set_and_refresh_items_visibility(filter.get_lower_case(), results, CoreString(), false);

    if (m_current_list == &m_filtered_list) {
        if (results.get_count() < 25) {
            for (GuiMenuItem* entry : m_all_entries) {
                if (GuiMenu* sub_menu = entry->get_menu()) sub_menu->hide();
            }
            clear_temporary_separators();
            m_filtered_list.remove_all();
            if (m_filter_item) m_filtered_list.add(m_filter_item);
            CoreString previous_path;
            GuiMenuItem* previous_section = nullptr;
            bool appended = false;
            for (const filters_items_and_path& result : results) {
                GuiMenuItem* item = result.item;
                if (item == m_filter_item || item == m_results_header.get() || !item->is_item() || item->is_disabled())
                    continue;
                if (!(result.path == previous_path) || result.section != previous_section) {
                    auto separator = std::make_unique<GuiMenuItem>();
                    if (!(result.path == "-1")) separator->m_name = result.path;
                    separator->m_holder = this;
                    m_temporary_separators.add(separator.get());
                    m_filtered_list.add(separator.get());
                    m_item_storage.push_back(std::move(separator));
                    previous_path = result.path;
                    previous_section = result.section;
                }
                m_filtered_list.add(item);
                appended = true;
            }
            if (!appended) {
                m_highlighted = -1;
                m_results_header->m_name = "Results: ";
                m_filtered_list.add(m_results_header.get());
                m_filtered_list.add(m_no_results_item.get());
            }
        }
        if (m_filtered_list.get_count() > 1 && !m_filtered_list[1]->is_separator()) {
            m_results_header->m_name = "Results: ";
            m_filtered_list.insert(m_results_header.get(), 1);
        }
        if (m_filtered_list.get_count() < 2) {
            m_highlighted = -1;
        } else {
            s_current_actived_menu = this;
            const int count = int(m_filtered_list.get_count());
            if (count >= 3 && m_filtered_list[2]->is_enabled() && !m_filtered_list[2]->is_separator()) {
                m_sub_menu_candidate = 2;
                m_hover_watch->start();
            } else {
                m_hover_watch->stop();
                m_sub_menu_candidate = -1;
            }
            if (count < 3 || m_filtered_list[2]->is_clickable()) m_highlighted = 2;
        }
    }
    if (m_current_list == &m_all_entries) m_highlighted = -1;
    refresh_filter_label();
    compute_size();
    redraw();
    raise_event(GuiMenuEvents::s_menu_key_pressed);
    return true;
}

void GuiMenu::set_and_refresh_items_visibility(const CoreString& filter, CoreVector<filters_items_and_path>& results,
                                               const CoreString& path, const bool& force)
{
    // A menu met again in its own pass (attached menus may loop) is left.
    if (m_in_visibility_pass) return;
    m_in_visibility_pass = true;
    m_filter_text = filter;
    m_highlight_words.remove_all();
    if (!filter.is_empty()) {
        if (!m_filtering) {
            m_filtering = true;
            m_current_list = &m_filtered_list;
        }
        m_filtered_list.remove_all();
        if (m_filter_item) {
            m_filtered_list.add(m_filter_item);
            add_highlight_words(filter);
        }
        GuiMenuItem* section = nullptr;
        GuiMenuItem* appended_section = nullptr;
        bool title_matches = false;
        // By index: nothing below adds to this menu's entries.
        for (unsigned int index = 0; index < m_all_entries.get_count(); ++index) {
            GuiMenuItem* item = m_all_entries[index];
            if (item == m_filter_item) continue;
            if (item->is_separator()) {
                section = item;
                title_matches = false;
                if (force) {
                    m_filtered_list.add(item);
                    appended_section = item;
                } else {
                    title_matches = matches_filter(item->get_name(), filter);
                }
                continue;
            }
            if (item->is_disabled()) continue;
            if (GuiMenu* sub_menu = item->get_menu()) {
                if (sub_menu->is_destroyed()) continue;
                const bool matched = matches_filter(item->get_name(), filter);
                CoreString sub_path = path + item->get_name() + ">";
                if (section) sub_path += section->get_name();
                sub_menu->set_and_refresh_items_visibility(filter, results, sub_path, matched || force);
                if (sub_menu->m_current_list->get_count() == 0) {
                    sub_menu->hide();
                } else {
                    if (m_filter_item && section && section != appended_section) {
                        m_filtered_list.add(section);
                        appended_section = section;
                    }
                    m_filtered_list.add(item);
                    sub_menu->add_highlight_words(filter);
                }
                continue;
            }
            if (!(force || title_matches || matches_filter(item->get_name(), filter))) continue;
            if (section && section != appended_section) {
                m_filtered_list.add(section);
                appended_section = section;
            }
            m_filtered_list.add(item);
            filters_items_and_path result;
            result.path = path.is_empty() ? (section ? section->get_name() : CoreString())
                                          : path + (section ? section->get_name() : CoreString());
            result.item = item;
            result.section = section;
            results.add(result);
        }
        int first = -1;
        for (unsigned int i = 0; i < m_filtered_list.get_count(); ++i) {
            GuiMenuItem* item = m_filtered_list[i];
            if (item == m_filter_item || item == m_results_header.get() || item->is_separator()) continue;
            first = int(i);
            break;
        }
        if (first >= 0) {
            set_sel_box(first, true);
            for (GuiMenuItem* item : m_all_entries) {
                GuiMenu* sub_menu = item->get_menu();
                if (!sub_menu || sub_menu->is_destroyed()) continue;
                s_current_actived_menu = sub_menu;
                sub_menu->m_hover_watch->stop();
                sub_menu->m_sub_menu_candidate = -1;
                sub_menu->m_highlighted = -1;
            }
        }
    } else {
        if (m_filtering) {
            m_filtering = false;
            m_current_list = &m_all_entries;
        }
        for (unsigned int index = 0; index < m_all_entries.get_count(); ++index) {
            GuiMenu* sub_menu = m_all_entries[index]->get_menu();
            if (sub_menu && !sub_menu->is_destroyed())
                sub_menu->set_and_refresh_items_visibility(filter, results, path, force);
        }
    }
    m_size_dirty = true;
    redraw();
    m_in_visibility_pass = false;
}
