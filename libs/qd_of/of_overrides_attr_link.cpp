// The attribute links of override records: a generation-checked handle, so
// that a record outliving its attribute never reaches freed memory.
#include "qd_of/of_attr.h"
#include "qd_of/of_overrides.h"
#include "qd_of/private/of_attr_storage.h"

OverrideAttrLink& OverrideAttrLink::operator=(OfAttr* attr)
{
    if (!attr) {
        m_handle = OfAttrPtr::s_null;
        m_generation = 0;
        return *this;
    }
    const OfAttrWeak weak(*attr);
    m_handle = weak.handle;
    m_generation = weak.generation;
    return *this;
}

OfAttr* OverrideAttrLink::get() const
{
    if (m_handle == OfAttrPtr::s_null) return nullptr;
    OfAttrWeak weak;
    weak.handle = m_handle;
    weak.generation = m_generation;
    return weak.get();
}
