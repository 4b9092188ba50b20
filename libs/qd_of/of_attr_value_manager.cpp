// The application's entry point for interactive attribute edits.

#include "qd_of/of_attr_value_manager.h"

#include <utility>
#include <vector>

#include "qd_base/core_log.h"
#include "qd_base/core_vector.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_attr_state.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/private/of_attr_storage.h"

using namespace of_attr_storage;

// One saved state per attribute under edit, in the order they were given;
// an attribute that the edit outlives is dropped.
struct OfAttrValueManager::States {
    // The weak reference does not keep an attribute alive, so an edit may outlast it, and get()
    // then gives null. Entries stay unique because begin_attr_change searches this vector before
    // it appends. The states are owned here and freed through OfAttrStateDeleter.
    std::vector<std::pair<OfAttrWeak, std::unique_ptr<OfAttrState, OfAttrStateDeleter>>> saved;
};

OfAttrValueManager::OfAttrValueManager(OfApp& app) : m_app(app) {}
// Defaulted here, where States is complete, because the unique_ptr to it cannot be destroyed where
// the type is only declared. Destroying the manager in the middle of an edit drops the saved
// states and leaves the live values as they are.
OfAttrValueManager::~OfAttrValueManager() = default;

// Adds to an edit that is already open instead of starting afresh, so a second call without an end
// or cancel keeps the earlier entries. Null pointers are skipped. The attributes are recorded as
// given; cancel_attr_change looks up their sources itself.
void OfAttrValueManager::begin_attr_change(const CoreBasicArray<OfAttr*>& attrs)
{
    if (!m_states) m_states = std::make_unique<States>();
    // Walks from the back, so {A, B, C} is stored as C, B, A, and cancel_attr_change later visits
    // them in that stored order. Testing i > 0 and reading i - 1 keeps the unsigned index from
    // wrapping below zero; an empty array runs no pass.
    for (unsigned int i = attrs.get_count(); i > 0; --i) {
        OfAttr* attr = attrs[i - 1];
        if (!attr) continue;
        std::unique_ptr<OfAttrState, OfAttrStateDeleter> state(attr->save_state(OfAttr::VALUE_PAGE_LIVE));
        bool replaced = false;
        // An attribute listed twice, or held from an earlier call, keeps its place and gets the
        // newer state: {A, B, A} ends as two entries, A then B. The assignment frees the older
        // state. Entries whose attribute has died give null and cannot match, since attr is not
        // null here.
        for (auto& pair : m_states->saved)
            if (pair.first.get() == attr) {
                pair.second = std::move(state);
                replaced = true;
                break;
            }
        if (!replaced) m_states->saved.emplace_back(OfAttrWeak(*attr), std::move(state));
    }
}

// Only forgets the saved states. No value is written here, so the live page keeps what the edit
// left there, and a cancel_attr_change after this finds no edit and returns.
void OfAttrValueManager::end_attr_change() { m_states.reset(); }

unsigned int OfAttrValueManager::get_saved_state_count() const
{
    // Counts entries, including those whose attribute has died since. The result is 0 between
    // edits and also in an edit opened with nothing but null pointers.
    return m_states ? static_cast<unsigned int>(m_states->saved.size()) : 0u;
}

// Copies page 1 over page 0 for each value. Of the saved pairs only the weak references are read,
// not the states, so the result is the value committed at the time of the cancel, which need not
// be the one that held when the edit began.
void OfAttrValueManager::cancel_attr_change()
{
    if (!m_states) return;
    // Detaching the set before the loop makes the edit count as closed while events go out. A
    // handler that calls begin_attr_change then builds a new set instead of growing the vector
    // being walked, and a nested cancel returns at once. The states are freed when this local goes
    // out of scope.
    std::unique_ptr<States> states = std::move(m_states);
    for (auto& pair : states->saved) {
        OfAttr* attr = pair.first.get();
        if (!attr) continue;
        // The edit wrote the live page only: the live values go back to the
        // committed ones, which stay as they were.
        OfAttr* target = attr->get_source();
        // Several edited attributes may lead to one source. The second to arrive finds the pages
        // already equal and sends no further event, unless something wrote the live page in
        // between.
        OfAttrShared* share = target->m_shared;
        share->saved_live.reset();
        const OfAttr::Type type = target->get_type();
        bool differed = false;
        // The loop only restores values and notes a difference. The event waits until it is done,
        // so a handler finds the whole attribute restored and cannot alter share->values while it
        // is being walked.
        for (const uint32_t value : share->values) {
            OfAttrValueEntry& e = entry(value);
            switch (type) {
            case OfAttr::TYPE_STRING:
            case OfAttr::TYPE_FILE:
                if (!of_attr_text::equals(e.pages[0], e.pages[1])) {
                    of_attr_text::share(e.pages[0], e.pages[1]);
                    differed = true;
                }
                break;
            case OfAttr::TYPE_BOOL:
            case OfAttr::TYPE_LONG:
            case OfAttr::TYPE_DOUBLE:
                // The three types share the raw member, so one comparison and one copy serve them
                // all. With 7 on the live page and 5 committed, page 0 becomes 5 and differed is
                // set; with 5 on both, nothing is written.
                if (e.pages[0].raw != e.pages[1].raw) {
                    e.pages[0].raw = e.pages[1].raw;
                    differed = true;
                }
                break;
            default: break;
            }
        }
        // One event per entry, however many of its values changed, and none if the pages already
        // agreed. It names the live page because the committed one was not touched.
        if (differed) target->send_event_set_value(nullptr, share->get_count(), OfAttr::VALUE_PAGE_LIVE, nullptr, 0, 0);
    }
}

OfAttr* OfAttrValueManager::get_changing_attr(const OfAttr* attr) const
{
    if (!attr) return nullptr;
    // An unlocalized instance gives its source while auto-localize is off, but itself while it is
    // on. A localized instance, or an attribute that is no instance, gives itself in both
    // settings.
    if (attr->is_instance() && !m_app.get_attr_auto_localize() && !attr->is_local()) return attr->get_source();
    return const_cast<OfAttr*>(attr);
}

OfAttr* OfAttrValueManager::get_changing_attr(const CoreString& path, unsigned int& index) const
{
    // The index goes to the factory by reference, so whatever is stored there reaches the caller.
    // A null lookup result is passed on as null by the pointer overload.
    return get_changing_attr(m_app.get_factory().find_attribute(path, index));
}

OfAttr* OfAttrValueManager::get_changing_attr(const CoreString& path, unsigned int& index, bool& flag) const
{
    return get_changing_attr(m_app.get_factory().find_attribute(path, index, flag));
}

namespace {
// Unlike get_changing_attr, this does not ask for the auto-localize setting; get_source() alone
// decides where the write goes. Its result is dereferenced without a check, so it has to be
// non-null.
OfAttr& routed(OfAttr& attr) { return *attr.get_source(); }
} // namespace

// ---- Live writes ----------------------------------------------------------------------------------

void OfAttrValueManager::change_value(OfAttr& attr, const int32_t& value, const unsigned int& index, void* requester)
{
    // Index and requester are handed on unchecked. The write is not recorded in m_states, so a
    // cancel takes it back only if an attribute with the same source was given to
    // begin_attr_change.
    routed(attr).change_long(value, index, requester);
}
void OfAttrValueManager::change_value(OfAttr& attr, const double& value, const unsigned int& index, void* requester)
{
    routed(attr).change_double(value, index, requester);
}
void OfAttrValueManager::change_value(OfAttr& attr, const CoreString& value, const unsigned int& index, void* requester)
{
    routed(attr).change_string(value, index, requester);
}
void OfAttrValueManager::change_value(OfAttr& attr, const bool& value, const unsigned int& index, void* requester)
{
    routed(attr).change_bool(value, index, requester);
}
void OfAttrValueManager::change_value(OfAttr& attr, const CoreBasicArray<int32_t>& values, void* requester)
{
    // set_all has to be told the page. The committed array writes further down call set_long and
    // its siblings, which take no page argument.
    routed(attr).set_all(values, requester, OfAttr::VALUE_PAGE_LIVE);
}
void OfAttrValueManager::change_value(OfAttr& attr, const CoreBasicArray<double>& values, void* requester)
{
    routed(attr).set_all(values, requester, OfAttr::VALUE_PAGE_LIVE);
}
void OfAttrValueManager::change_value(OfAttr& attr, const CoreBasicArray<CoreString>& values, void* requester)
{
    routed(attr).set_all(values, requester, OfAttr::VALUE_PAGE_LIVE);
}
void OfAttrValueManager::change_value(OfAttr& attr, const CoreBasicArray<bool>& values, void* requester)
{
    routed(attr).set_all(values, requester, OfAttr::VALUE_PAGE_LIVE);
}

// The call's arguments name attr, which is the macro's own loop variable, so both must keep that
// name. As *attr is a single OfAttr, overload resolution picks the one-attribute version and not
// the list version again. The expansion has no braces, so an else placed after a use would bind to
// its if.
#define OF_EACH_ATTR(call)                      \
    for (OfAttr* attr : attrs)                  \
        if (attr) call

void OfAttrValueManager::change_value(const CoreBasicArray<OfAttr*>& attrs, const int32_t& value,
                                      const unsigned int& index, void* requester)
{
    OF_EACH_ATTR(change_value(*attr, value, index, requester));
}
void OfAttrValueManager::change_value(const CoreBasicArray<OfAttr*>& attrs, const double& value,
                                      const unsigned int& index, void* requester)
{
    OF_EACH_ATTR(change_value(*attr, value, index, requester));
}
void OfAttrValueManager::change_value(const CoreBasicArray<OfAttr*>& attrs, const CoreString& value,
                                      const unsigned int& index, void* requester)
{
    OF_EACH_ATTR(change_value(*attr, value, index, requester));
}
void OfAttrValueManager::change_value(const CoreBasicArray<OfAttr*>& attrs, const bool& value,
                                      const unsigned int& index, void* requester)
{
    OF_EACH_ATTR(change_value(*attr, value, index, requester));
}
void OfAttrValueManager::change_value(const CoreBasicArray<OfAttr*>& attrs, const CoreBasicArray<int32_t>& values,
                                      void* requester)
{
    OF_EACH_ATTR(change_value(*attr, values, requester));
}
void OfAttrValueManager::change_value(const CoreBasicArray<OfAttr*>& attrs, const CoreBasicArray<double>& values,
                                      void* requester)
{
    OF_EACH_ATTR(change_value(*attr, values, requester));
}
void OfAttrValueManager::change_value(const CoreBasicArray<OfAttr*>& attrs, const CoreBasicArray<CoreString>& values,
                                      void* requester)
{
    OF_EACH_ATTR(change_value(*attr, values, requester));
}
void OfAttrValueManager::change_value(const CoreBasicArray<OfAttr*>& attrs, const CoreBasicArray<bool>& values,
                                      void* requester)
{
    OF_EACH_ATTR(change_value(*attr, values, requester));
}
void OfAttrValueManager::change_value(const CoreBasicArray<OfAttr*>& attrs, const RUzuzVec3<double>& value,
                                      void* requester)
{
    // Calls the attribute directly, because there is no one-attribute overload for vectors to
    // forward to.
    OF_EACH_ATTR(routed(*attr).change_vec3d(value, requester));
}

// ---- Committed writes ---------------------------------------------------------------------------------

void OfAttrValueManager::set_value(OfAttr& attr, const int32_t& value, const unsigned int& index, void* requester)
{
    // Leaves m_states alone, so an open edit stays open across a committed write.
    routed(attr).set_long(value, index, requester);
}
void OfAttrValueManager::set_value(OfAttr& attr, const double& value, const unsigned int& index, void* requester)
{
    routed(attr).set_double(value, index, requester);
}
void OfAttrValueManager::set_value(OfAttr& attr, const CoreString& value, const unsigned int& index, void* requester)
{
    routed(attr).set_string(value, index, requester);
}
void OfAttrValueManager::set_value(OfAttr& attr, const bool& value, const unsigned int& index, void* requester)
{
    routed(attr).set_bool(value, index, requester);
}
void OfAttrValueManager::set_value(OfAttr& attr, const CoreBasicArray<int32_t>& values, void* requester)
{
    routed(attr).set_long(values, requester);
}
void OfAttrValueManager::set_value(OfAttr& attr, const CoreBasicArray<double>& values, void* requester)
{
    routed(attr).set_double(values, requester);
}
void OfAttrValueManager::set_value(OfAttr& attr, const CoreBasicArray<CoreString>& values, void* requester)
{
    routed(attr).set_string(values, requester);
}
void OfAttrValueManager::set_value(OfAttr& attr, const CoreBasicArray<bool>& values, void* requester)
{
    routed(attr).set_bool(values, requester);
}
void OfAttrValueManager::set_value(OfAttr& attr, const CoreBasicArray<CoreString>& values,
                                   const CoreBasicArray<unsigned int>& indices, void* requester)
{
    routed(attr).set_string(values, indices, requester);
}
void OfAttrValueManager::set_value(OfAttr&, const CoreBasicArray<bool>&, const CoreBasicArray<unsigned int>&, void*)
{
    CORE_LOG_WARNING("Unknown attribute type.\n");
}
void OfAttrValueManager::set_value(const CoreBasicArray<OfAttr*>& attrs, const int32_t& value,
                                   const unsigned int& index, void* requester)
{
    OF_EACH_ATTR(set_value(*attr, value, index, requester));
}
void OfAttrValueManager::set_value(const CoreBasicArray<OfAttr*>& attrs, const double& value,
                                   const unsigned int& index, void* requester)
{
    OF_EACH_ATTR(set_value(*attr, value, index, requester));
}
void OfAttrValueManager::set_value(const CoreBasicArray<OfAttr*>& attrs, const CoreString& value,
                                   const unsigned int& index, void* requester)
{
    OF_EACH_ATTR(set_value(*attr, value, index, requester));
}
void OfAttrValueManager::set_value(const CoreBasicArray<OfAttr*>& attrs, const bool& value,
                                   const unsigned int& index, void* requester)
{
    OF_EACH_ATTR(set_value(*attr, value, index, requester));
}
void OfAttrValueManager::set_value(const CoreBasicArray<OfAttr*>& attrs, const CoreBasicArray<int32_t>& values,
                                   void* requester)
{
    // Each attribute gets the whole array, not one element apiece: {1, 2} given for A and B is
    // passed in full to both.
    OF_EACH_ATTR(set_value(*attr, values, requester));
}
void OfAttrValueManager::set_value(const CoreBasicArray<OfAttr*>& attrs, const CoreBasicArray<double>& values,
                                   void* requester)
{
    OF_EACH_ATTR(set_value(*attr, values, requester));
}
void OfAttrValueManager::set_value(const CoreBasicArray<OfAttr*>& attrs, const CoreBasicArray<CoreString>& values,
                                   void* requester)
{
    OF_EACH_ATTR(set_value(*attr, values, requester));
}
void OfAttrValueManager::set_value(const CoreBasicArray<OfAttr*>& attrs, const CoreBasicArray<bool>& values,
                                   void* requester)
{
    OF_EACH_ATTR(set_value(*attr, values, requester));
}
void OfAttrValueManager::set_value(const CoreBasicArray<OfAttr*>& attrs, const RUzuzVec3<double>& value,
                                   void* requester)
{
    for (OfAttr* attr : attrs) {
        if (!attr) continue;
        // The one write that lands on the attribute itself.
        if (attr->is_instance() && m_app.get_attr_auto_localize()) attr->localize(true, nullptr);
        // Has to follow the localize step, so that with auto-localize on the instance is already
        // localized when the value is written.
        attr->set_vec3d(value, requester);
    }
}

#undef OF_EACH_ATTR

// ---- Lists ----------------------------------------------------------------------------------------------

void OfAttrValueManager::add_string(OfAttr& attr, const CoreString& value, void* requester)
{
    routed(attr).add_string(value, requester);
}
void OfAttrValueManager::add_string(OfAttr& attr, const CoreString& a, const CoreString& b, void* requester)
{
    // Both strings go over in one call of the array overload, in the order a, b, instead of two
    // single additions.
    CoreVector<CoreString> values;
    values.add(a);
    values.add(b);
    routed(attr).add_string(values, requester);
}
void OfAttrValueManager::add_string(OfAttr& attr, const CoreString& a, const CoreString& b, const CoreString& c,
                                    void* requester)
{
    CoreVector<CoreString> values;
    values.add(a);
    values.add(b);
    values.add(c);
    routed(attr).add_string(values, requester);
}
void OfAttrValueManager::remove_item(OfAttr& attr, const unsigned int& index, void* requester)
{
    routed(attr).remove_item(index, requester);
}
void OfAttrValueManager::remove_item(OfAttr& attr, const CoreBasicArray<unsigned int>& indices, void* requester)
{
    routed(attr).remove_item(indices, requester);
}
void OfAttrValueManager::remove_item(OfAttr& attr, const CoreList<unsigned int>& indices, void* requester)
{
    // The attribute is given an array, so the list is copied first, in its own order and with any
    // duplicates. An empty list still makes the call, with an empty array.
    CoreVector<unsigned int> copy;
    for (const unsigned int index : indices) copy.add(index);
    routed(attr).remove_item(copy, requester);
}
