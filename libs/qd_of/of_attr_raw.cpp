// The raw value lists of attributes: the typed lists, also into plain arrays.
#include "qd_of/of_attr.h"

namespace {
// Hands out all values of an attribute as typed lists, with the array overloads reading into a
// temporary vector and copying it over through copy_into.
template <class T>
void copy_into(CoreArray<T>& out, const CoreVector<T>& values)
{
    // The cast selects assignment from the base array type that both containers build on.
    out = static_cast<const CoreBasicArray<T>&>(values);
}
} // namespace

void OfAttr::get_raw_values(CoreVector<int32_t>& out, const ValuePage& page) const { get_values(out, page); }
void OfAttr::get_raw_values(CoreVector<double>& out, const ValuePage& page) const { get_values(out, page); }
void OfAttr::get_raw_values(CoreVector<bool>& out, const ValuePage& page) const { get_values(out, page); }

void OfAttr::get_raw_values(CoreArray<int32_t>& out, const ValuePage& page) const
{
    CoreVector<int32_t> values;
    get_values(values, page);
    copy_into(out, values);
}

void OfAttr::get_raw_values(CoreArray<double>& out, const ValuePage& page) const
{
    CoreVector<double> values;
    get_values(values, page);
    copy_into(out, values);
}

void OfAttr::get_raw_values(CoreArray<bool>& out, const ValuePage& page) const
{
    CoreVector<bool> values;
    get_values(values, page);
    copy_into(out, values);
}

// The output has one entry per value index, null where get_object finds nothing, so its length is
// get_value_count() even when some values are empty or disabled.
void OfAttr::get_raw_values(CoreVector<OfObject*>& out, const ValuePage& page, const bool& enabled_only) const
{
    out.remove_all();
    const unsigned int count = get_value_count();
    for (unsigned int i = 0; i < count; ++i) out.add(get_object(i, page, enabled_only));
}

void OfAttr::get_raw_values(CoreArray<OfObject*>& out, const ValuePage& page, const bool& enabled_only) const
{
    CoreVector<OfObject*> values;
    get_raw_values(values, page, enabled_only);
    copy_into(out, values);
}
