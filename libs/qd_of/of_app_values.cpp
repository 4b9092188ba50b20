// The application's single-attribute forms of the interactive value edits.
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_attr_value_manager.h"

namespace {
// Takes the pointer by reference, so the array is built from the address of the caller's own
// variable and not of a parameter that ends with this call.
CoreBasicArray<OfAttr*> one(OfAttr*& attr) { return CoreBasicArray<OfAttr*>(&attr, 1); }
} // namespace

const OfAttrValueManager& OfApp::get_attr_value_manager() const { return *m_attr_value_manager; }

void OfApp::change_value(OfAttr& attr, const RUzuzVec3<double>& value, void* requester)
{
    // A named local is needed because one() binds a non-const reference, which the temporary &attr
    // could not.
    OfAttr* target = &attr;
    m_attr_value_manager->change_value(one(target), value, requester);
}

void OfApp::set_value(OfAttr& attr, const RUzuzVec3<double>& value, void* requester)
{
    OfAttr* target = &attr;
    m_attr_value_manager->set_value(one(target), value, requester);
}

OfAttr* OfApp::get_changing_attr(const OfAttr& attr) const { return m_attr_value_manager->get_changing_attr(&attr); }
