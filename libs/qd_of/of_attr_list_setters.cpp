// The CoreList forms of the value setters and list operations: the list is
// copied into an array and handed to the array form, which defers, validates
// and reports exactly as a call with that array would.
#include "qd_of/of_attr.h"

namespace {
template <typename T>
CoreVector<T> as_vector(const CoreList<T>& list)
{
    CoreVector<T> values;
    values.reserve(list.get_count());
    for (const T& value : list) values.add(value);
    return values;
}
} // namespace

void OfAttr::set_bool(const CoreList<bool>& values, void* data) { set_bool(as_vector(values), data); }
void OfAttr::set_long(const CoreList<int32_t>& values, void* data) { set_long(as_vector(values), data); }
void OfAttr::set_double(const CoreList<double>& values, void* data) { set_double(as_vector(values), data); }
void OfAttr::set_string(const CoreList<CoreString>& values, void* data) { set_string(as_vector(values), data); }
void OfAttr::change_bool(const CoreList<bool>& values, void* data) { change_bool(as_vector(values), data); }
void OfAttr::change_long(const CoreList<int32_t>& values, void* data) { change_long(as_vector(values), data); }
void OfAttr::change_double(const CoreList<double>& values, void* data) { change_double(as_vector(values), data); }
void OfAttr::change_string(const CoreList<CoreString>& values, void* data)
{
    change_string(as_vector(values), data);
}
void OfAttr::remove_item(const CoreList<unsigned int>& indices, void* data) { remove_item(as_vector(indices), data); }
void OfAttr::permute(const CoreList<unsigned int>& order, const bool& check, void* data)
{
    permute(as_vector(order), check, data);
}
