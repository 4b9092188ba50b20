// Typing to filter an open top-level menu: the filter item, the typed text,
// the recursive visibility pass over the menu tree, the flat list of fewer
// than 25 matches under their menu paths, and the word-matching rule.
#include <FL/Fl.H>

#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/private/gui_menu_hover_watch.h"

namespace {

bool is_lower(const char& c) { return c >= 'a' && c <= 'z'; }
bool is_upper(const char& c) { return c >= 'A' && c <= 'Z'; }

// Identifier characters only, "_" read as a blank, split into words.
CoreVector<CoreString> words_of(const CoreString& text, const bool& lower)
{
    CoreString s = text;
    s.make_identifier();
    if (lower) s.lower_case();
    s.replace('_', ' ');
    return s.split(" ");
}

// The filter word starts within the text word: at its start, after a
// blank, or where a lower-case letter meets an upper-case one as written.
bool starts_within(const CoreString& word, const CoreString& lower_word, const CoreString& filter_word)
{
    const unsigned int n = filter_word.get_length();
    if (n == 0 || n > word.get_length()) return false;
    for (unsigned int at = lower_word.find(filter_word); at != CoreString::npos; at = lower_word.find(filter_word, at + 1)) {
        if (at == 0 || word[at - 1] == ' ') return true;
        if (is_lower(word[at - 1]) && is_upper(word[at])) return true;
    }
    return false;
}

} // namespace

bool GuiMenu::is_visible_by_filter(CoreString text, CoreString filter)
{
    if (filter.is_empty()) return true;
    if (text.is_empty()) return false;
    const CoreVector<CoreString> text_words = words_of(text, false);
    const CoreVector<CoreString> filter_words = words_of(filter, true);
    CoreVector<CoreString> lower_words;
    lower_words.reserve(text_words.get_count());
    for (const CoreString& word : text_words) lower_words.add(word.get_lower_case());
    // Every filter word needs a text word of its own to start in.
    for (const CoreString& filter_word : filter_words) {
        bool found = false;
        for (unsigned int i = 0; i < text_words.get_count() && !found; ++i)
            found = starts_within(text_words[i], lower_words[i], filter_word);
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
    for (const CoreString& word : words_of(filter, true)) m_highlight_words.add(word);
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
        const unsigned int n = std::min<unsigned int>(unsigned(Gui::get_count_of_next_character(typed[0])), typed.get_length());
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
        const CoreVector<GuiMenuItem*> entries = m_all_entries;
        for (GuiMenuItem* item : entries) {
            if (item == m_filter_item) continue;
            if (item->is_separator()) {
                section = item;
                title_matches = false;
                if (force) {
                    m_filtered_list.add(item);
                    appended_section = item;
                } else {
                    title_matches = is_visible_by_filter(item->get_name(), filter);
                }
                continue;
            }
            if (item->is_disabled()) continue;
            if (GuiMenu* sub_menu = item->get_menu()) {
                if (sub_menu->is_destroyed()) continue;
                const bool matched = is_visible_by_filter(item->get_name(), filter);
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
            if (!(force || title_matches || is_visible_by_filter(item->get_name(), filter))) continue;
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
        const CoreVector<GuiMenuItem*> entries = m_all_entries;
        for (GuiMenuItem* item : entries) {
            GuiMenu* sub_menu = item->get_menu();
            if (sub_menu && !sub_menu->is_destroyed())
                sub_menu->set_and_refresh_items_visibility(filter, results, path, force);
        }
    }
    m_size_dirty = true;
    redraw();
    m_in_visibility_pass = false;
}
