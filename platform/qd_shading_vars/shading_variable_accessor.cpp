/*
 * Keeps one entry per index in a sorted vector, with each lookup and change going through the same
 * binary search. The search gives a position, not a match, so callers check the bound and the
 * index before using it.
 */
#include "qd_shading_vars/shading_variable_accessor.h"

unsigned int ShadingVariableAccessor::find(const uint32_t& index) const
{
    unsigned int low = 0, high = m_entries.get_count();
    while (low < high) {
        // Halving the distance avoids overflow in low + high.
        const unsigned int middle = low + (high - low) / 2;
        if (m_entries[middle].index < index)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

bool ShadingVariableAccessor::get_value(const uint32_t& index, ShadingVariableValue& value) const
{
    const unsigned int at = find(index);
    if (at >= m_entries.get_count() || m_entries[at].index != index) return false;
    value = m_entries[at].value;
    return true;
}

bool ShadingVariableAccessor::has_value(const uint32_t& index) const
{
    const unsigned int at = find(index);
    return at < m_entries.get_count() && m_entries[at].index == index;
}

void ShadingVariableAccessor::set_value(const uint32_t& index, const ShadingVariableValue& value)
{
    const unsigned int at = find(index);
    if (at < m_entries.get_count() && m_entries[at].index == index) {
        m_entries[at].value = value;
        return;
    }
    // Inserting at the search position keeps the order: with indices 2, 5 and 9, index 7 goes in
    // at position 2.
    m_entries.insert(Entry{index, value}, at);
}

bool ShadingVariableAccessor::remove_value(const uint32_t& index)
{
    const unsigned int at = find(index);
    if (at >= m_entries.get_count() || m_entries[at].index != index) return false;
    m_entries.remove(at);
    return true;
}
