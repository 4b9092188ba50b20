#include "qd_modules/of_attr_dyn_evaluator.h"

#include "qd_of/of_attr.h"

void OfAttrDynEvaluator::set_attribute(const OfAttr* attr)
{
    m_attr = attr;
    resync_attribute();
}

void OfAttrDynEvaluator::resync_attribute()
{
    m_value = 0.0;
    m_bound[0] = m_bound[1] = m_bound[2] = 0.0f;
    if (!m_attr || m_attr->get_type() != OfAttr::TYPE_DOUBLE) return;
    const unsigned int count = m_attr->get_value_count();
    if (count > 0) m_value = m_attr->get_double(0);
    // A single value stands for all three.
    for (unsigned int i = 0; i < 3; ++i) m_bound[i] = static_cast<float>(m_attr->get_double(count > i ? i : 0));
    if (count == 0) m_bound[0] = m_bound[1] = m_bound[2] = 0.0f;
}
