// The panel's attribute name filter and the stored open state of its groups.
#include <cstddef>

#include "qd_base/core_custom_data.h"
#include "qd_editors/framework/ae_attr_field.h"
#include "qd_editors/framework/ae_attr_group.h"
#include "qd_editors/framework/ae_widget.h"
#include "qd_of/of_attr.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {

const char* const s_bin_name = "__bin__";

bool has_upper_case(const CoreString& word)
{
    for (unsigned int i = 0; i < word.get_length(); ++i)
        if (word[i] >= 'A' && word[i] <= 'Z') return true;
    return false;
}

bool contains_any(const CoreString& text, const CoreVector<CoreString>& words)
{
    for (unsigned int i = 0; i < words.get_count(); ++i)
        if (text.find(words[i]) != CoreString::npos) return true;
    return false;
}

char ascii_lower(const char& c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// What contains_any(text.get_lower_case(), words) answers for lower-case
// words, without a lower-case copy of each of 20,000 row names.
bool contains_any_folded(const CoreString& text, const CoreVector<CoreString>& words)
{
    const char* t = text.get_data();
    const unsigned int n = text.get_length();
    for (unsigned int w = 0; w < words.get_count(); ++w) {
        const char* p = words[w].get_data();
        const unsigned int m = words[w].get_length();
        if (m > n) continue;
        for (unsigned int i = 0; i + m <= n; ++i) {
            unsigned int j = 0;
            while (j < m && ascii_lower(t[i + j]) == p[j]) ++j;
            if (j == m) return true;
        }
    }
    return false;
}

// Showing or hiding a row costs its widgets' work: only changes are made.
bool set_hidden(AEAttrField& field, const bool& hidden)
{
    if (field.is_hidden_by_filter() == hidden && field.is_hidden() == hidden) return false;
    field.set_hidden_by_filter(hidden);
    return true;
}

}  // namespace

bool AEWidget::is_visible_attr_by_filter(const CoreString& name) const
{
    if (m_attr_filter_words.is_empty()) return m_group_filter_words.is_empty();
    if (m_attr_filter_words[0] == "*") return true;
    return contains_any_folded(name, m_attr_filter_words);
}

bool AEWidget::is_visible_group_by_filter(const CoreString& name) const
{
    if (m_attr_filter_words.is_empty() && m_group_filter_words.is_empty()) return true;
    return contains_any(name.get_lower_case(), m_group_filter_words);
}

void AEWidget::set_attribute_name_filter(const CoreString& text)
{
    m_attr_filter_words.remove_all();
    m_group_filter_words.remove_all();
    m_attributes_total_count = 0;
    CoreVector<CoreString> words;
    text.split(" ", words, false);
    for (unsigned int i = 0; i < words.get_count(); ++i) {
        if (has_upper_case(words[i])) m_group_filter_words.add(words[i].get_lower_case());
        else m_attr_filter_words.add(words[i].get_lower_case());
    }
    const bool no_words = m_attr_filter_words.is_empty() && m_group_filter_words.is_empty();
    const bool sticky = is_in_sticky_mode();
    const CoreString bin = m_sticky_name + s_bin_name;
    const CoreCustomData::Key label_key = CoreCustomData::get_custom_data_key("StickyLabel");
    bool any_change = false, items_changed = false;
    CoreString last_group_name, last_group_lower;
    for (unsigned int g = 0; g < m_groups.get_count(); ++g) {
        AEAttrGroup& group = *m_groups[g];
        unsigned int n = 0;
        bool shown = false;
        bool changed = false;
        CoreString compared;
        if (sticky && group.get_group_name() != bin) compared = group.get_group_name().get_lower_case();
        for (unsigned int r = 0; r < group.get_field_count(); ++r) {
            AEAttrField& field = *group.get_field(r);
            const OfAttr* attr = field.get_attr();
            if (!attr) continue;
            if (!sticky) {
                // Rows of one group mostly share their group name.
                const CoreString& raw = attr->get_group_name();
                if (raw != last_group_name) {
                    last_group_name = raw;
                    last_group_lower = raw.get_lower_case();
                }
                compared = last_group_lower;
            }
            const bool whole_group = no_words || (!m_group_filter_words.is_empty() &&
                                                  contains_any(compared, m_group_filter_words));
            if (whole_group) {
                for (unsigned int k = 0; k < group.get_field_count(); ++k) changed |= set_hidden(*group.get_field(k), false);
                n = group.get_field_count();
                shown = true;
                break;
            }
            // The test folds case itself: the name is not copied.
            CoreString label;
            const bool labelled = sticky && field.get_custom_data(label_key, label) && !label.is_empty();
            if (labelled) label = label.get_title();
            if (is_visible_attr_by_filter(labelled ? label : attr->get_name())) {
                changed |= set_hidden(field, false);
                ++n;
                shown = true;
            } else {
                changed |= set_hidden(field, true);
            }
        }
        // The group's own item: the name panel may or may not stand before it.
        const int found = find_item(group);
        if (found >= 0) {
            const unsigned int i = unsigned(found);
            const bool was_open = is_item_opened(i), had_header = is_item_header_shown(i);
            if (sticky && compared.is_empty() && shown) {
                GuiListPanel::show_item_header(i, false);
                open_item(i, true);
            } else if (shown) {
                GuiListPanel::show_item_header(i, true);
                open_item(i, true);
            } else {
                open_item(i, false);
                GuiListPanel::show_item_header(i, false);
            }
            items_changed |= was_open != is_item_opened(i) || had_header != is_item_header_shown(i);
        }
        // Rows keep their places while none of them changed.
        if (changed) group.rebuild_layout(0);
        any_change |= changed;
        m_attributes_total_count += n;
    }
    // Also refreshes the scrollbars; the list is as it was when no row and
    // no item changed.
    if (any_change || items_changed) refresh_layout(true);
    redraw();
}

void AEWidget::set_use_existing_ae_group_status(const bool& flag)
{
    m_use_existing_ae_group_status = flag;
    if (!flag) m_group_status.remove_all();
}

// The build stores each title's state itself; the groups it must open
// (those without header) keep the state stored for them.
void AEWidget::on_open_item(const unsigned& index)
{
    if (!m_building) m_group_status.set(get_item_name(index), true);
}

void AEWidget::on_close_item(const unsigned& index)
{
    if (!m_building) m_group_status.set(get_item_name(index), false);
}

void AEWidget::save_settings(ParserGroup& group)
{
    ParserEntry* entry = group.add_entry("attribute_groups", 0, 0);
    if (!entry) return;
    for (auto it = m_group_status.begin(); it != m_group_status.end(); ++it) {
        entry->add_string(it.get_key());
        entry->add_bool(it.get_value());
    }
}

void AEWidget::load_settings(const ParserGroup& group)
{
    if (const ParserEntry* entry = group.get_entry(CoreString("attribute_groups"))) {
        const unsigned int v = entry->get_value_count();
        // Past a pair that does not fit, the scan moves on one value at a time.
        for (unsigned int i = 0; i + 1 < v;) {
            if (entry->is_value_string(i) && entry->is_value_bool(i + 1)) {
                m_group_status.set(entry->get_string(i), entry->get_bool(i + 1));
                i += 2;
            } else {
                ++i;
            }
        }
    }
    ask_rebuild();
}
