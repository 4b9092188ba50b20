/*
 * Gives callers two ways to write attribute values, change_value for the live page and set_value
 * for the committed one, and a bracket around the live writes. begin_attr_change records the
 * attributes, change_value may then run any number of times, and end_attr_change or
 * cancel_attr_change closes the bracket. The writes do not check that a bracket is open, and a
 * cancel restores only the sources of recorded attributes. The recorded set is the state that
 * links the three bracket calls. List overloads work attribute by attribute and skip null entries.
 */
#pragma once
// Interactive attribute edits: while a slider is dragged the values go to the
// live page only and are shown at once; the edit is then ended (the caller
// commits the final value with a command) or cancelled (the live values go
// back to the committed ones). Writes are routed to the attribute whose
// values the edited one shows, so that editing an unlocalized instance
// edits its source.

#include <cstdint>
#include <memory>

#include "qd_base/core_basic_array.h"
#include "qd_base/core_list.h"
#include "qd_base/core_string.h"
#include "qd_math/ruzuz_vec.h"

class OfApp;
class OfAttr;

class OfAttrValueManager {
public:
    explicit OfAttrValueManager(OfApp& app);
    ~OfAttrValueManager();
    // The saved states have a single owner, so an open edit belongs to one manager and cannot be
    // duplicated.
    OfAttrValueManager(const OfAttrValueManager&) = delete;
    OfAttrValueManager& operator=(const OfAttrValueManager&) = delete;

    // Should be given each attribute the edit is going to write, since a cancel looks at no
    // others.
    void begin_attr_change(const CoreBasicArray<OfAttr*>& attrs);
    void end_attr_change();
    // Closes the edit as well, so no end_attr_change is needed after it. Without an open edit it
    // does nothing.
    void cancel_attr_change();
    // Attributes under edit (for inspection).
    unsigned int get_saved_state_count() const;

    // Only answers which attribute an edit concerns; it neither writes nor localizes. Null gives
    // null.
    OfAttr* get_changing_attr(const OfAttr* attr) const;
    // The path lookups end in the pointer overload, so the path of an unlocalized instance can
    // give its source instead.
    OfAttr* get_changing_attr(const CoreString& path, unsigned int& index) const;
    OfAttr* get_changing_attr(const CoreString& path, unsigned int& index, bool& flag) const;

    // The C++ type of the value picks the overload, not the type of the attribute. An unsigned int
    // value converts equally well to int32_t, double and bool, so the call is ambiguous without a
    // cast.
    void change_value(OfAttr& attr, const int32_t& value, const unsigned int& index, void* requester);
    void change_value(OfAttr& attr, const double& value, const unsigned int& index, void* requester);
    void change_value(OfAttr& attr, const CoreString& value, const unsigned int& index, void* requester);
    // A string literal converts to bool in preference to CoreString, so text must be passed as a
    // CoreString or it lands here. The same holds for set_value.
    void change_value(OfAttr& attr, const bool& value, const unsigned int& index, void* requester);
    void change_value(OfAttr& attr, const CoreBasicArray<int32_t>& values, void* requester);
    void change_value(OfAttr& attr, const CoreBasicArray<double>& values, void* requester);
    void change_value(OfAttr& attr, const CoreBasicArray<CoreString>& values, void* requester);
    void change_value(OfAttr& attr, const CoreBasicArray<bool>& values, void* requester);
    void change_value(const CoreBasicArray<OfAttr*>& attrs, const int32_t& value, const unsigned int& index, void* requester);
    void change_value(const CoreBasicArray<OfAttr*>& attrs, const double& value, const unsigned int& index, void* requester);
    void change_value(const CoreBasicArray<OfAttr*>& attrs, const CoreString& value, const unsigned int& index,
                      void* requester);
    void change_value(const CoreBasicArray<OfAttr*>& attrs, const bool& value, const unsigned int& index, void* requester);
    void change_value(const CoreBasicArray<OfAttr*>& attrs, const CoreBasicArray<int32_t>& values, void* requester);
    void change_value(const CoreBasicArray<OfAttr*>& attrs, const CoreBasicArray<double>& values, void* requester);
    void change_value(const CoreBasicArray<OfAttr*>& attrs, const CoreBasicArray<CoreString>& values, void* requester);
    void change_value(const CoreBasicArray<OfAttr*>& attrs, const CoreBasicArray<bool>& values, void* requester);
    // Takes no index, because the vector is written as a whole.
    void change_value(const CoreBasicArray<OfAttr*>& attrs, const RUzuzVec3<double>& value, void* requester);

    void set_value(OfAttr& attr, const int32_t& value, const unsigned int& index, void* requester);
    void set_value(OfAttr& attr, const double& value, const unsigned int& index, void* requester);
    void set_value(OfAttr& attr, const CoreString& value, const unsigned int& index, void* requester);
    void set_value(OfAttr& attr, const bool& value, const unsigned int& index, void* requester);
    void set_value(OfAttr& attr, const CoreBasicArray<int32_t>& values, void* requester);
    void set_value(OfAttr& attr, const CoreBasicArray<double>& values, void* requester);
    void set_value(OfAttr& attr, const CoreBasicArray<CoreString>& values, void* requester);
    void set_value(OfAttr& attr, const CoreBasicArray<bool>& values, void* requester);
    void set_value(OfAttr& attr, const CoreBasicArray<CoreString>& values, const CoreBasicArray<unsigned int>& indices,
                   void* requester);
    // Not supported: logs and changes nothing.
    void set_value(OfAttr& attr, const CoreBasicArray<bool>& values, const CoreBasicArray<unsigned int>& indices,
                   void* requester);
    void set_value(const CoreBasicArray<OfAttr*>& attrs, const int32_t& value, const unsigned int& index, void* requester);
    void set_value(const CoreBasicArray<OfAttr*>& attrs, const double& value, const unsigned int& index, void* requester);
    void set_value(const CoreBasicArray<OfAttr*>& attrs, const CoreString& value, const unsigned int& index,
                   void* requester);
    void set_value(const CoreBasicArray<OfAttr*>& attrs, const bool& value, const unsigned int& index, void* requester);
    void set_value(const CoreBasicArray<OfAttr*>& attrs, const CoreBasicArray<int32_t>& values, void* requester);
    void set_value(const CoreBasicArray<OfAttr*>& attrs, const CoreBasicArray<double>& values, void* requester);
    void set_value(const CoreBasicArray<OfAttr*>& attrs, const CoreBasicArray<CoreString>& values, void* requester);
    void set_value(const CoreBasicArray<OfAttr*>& attrs, const CoreBasicArray<bool>& values, void* requester);
    // Differs from the other list writes: with auto-localize on, an instance is localized first
    // and then written itself.
    void set_value(const CoreBasicArray<OfAttr*>& attrs, const RUzuzVec3<double>& value, void* requester);

    // The list edits go to the source attribute, as the single-value writes do.
    void add_string(OfAttr& attr, const CoreString& value, void* requester);
    void add_string(OfAttr& attr, const CoreString& a, const CoreString& b, void* requester);
    void add_string(OfAttr& attr, const CoreString& a, const CoreString& b, const CoreString& c, void* requester);
    void remove_item(OfAttr& attr, const unsigned int& index, void* requester);
    void remove_item(OfAttr& attr, const CoreBasicArray<unsigned int>& indices, void* requester);
    void remove_item(OfAttr& attr, const CoreList<unsigned int>& indices, void* requester);

private:
    // Defined in the source file, so that users of this header need not see the state types.
    struct States;
    // Held by reference and not owned, so the app must outlive the manager.
    OfApp& m_app;
    // Its presence alone marks an edit as open, even when no attribute was recorded.
    std::unique_ptr<States> m_states;  // absent between edits
};
