// The wake of an object read while nobody hears its changes: each attribute
// takes its held records without asking again who hears them.
#include "qd_of/of_object.h"
#include "qd_of/private/of_attr_storage.h"

bool OfObject::wakes_unheard() const
{
    if (is_proto() || !m_instances.is_empty() || is_change_heard(false)) return false;
    // Without cached subgraphs the answer is the object's, for each of its attributes.
    return m_attributes.is_empty() || of_attr_storage::reaches_nothing(*m_attributes[0]);
}

void OfObject::awake_unheard()
{
    if (m_sleep_depth > 0) --m_sleep_depth;
    for (unsigned int i = m_attributes.get_count(); i-- > 0;) m_attributes[i]->wake_unheard();
}
