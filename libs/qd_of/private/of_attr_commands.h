/*
 * Holds the arguments of an attribute call until it can be carried out. Arrays, strings and single
 * values are copied into the record, so the caller's own may be gone by then; the user pointer is
 * kept as it is and nothing here owns it. The records share a base that finds the attribute again,
 * and OfAttrCommands has the functions that take a record back and repeat the call. Those
 * functions receive only the common base type, so each has to be queued with the record shape it
 * expects.
 */
#pragma once
// The records with which attribute mutators defer themselves into the object
// factory's queue, and their replay. A record keeps the attribute as a
// generation-checked handle: when the attribute is gone by the time of the
// replay, the record is dropped instead of touching freed memory.

#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_command.h"
#include "qd_of/private/of_attr_storage.h"

struct CmdDataAttr : public OfCommandData {
    explicit CmdDataAttr(const OfAttr& attr) : target(attr) {}
    OfAttrWeak target;
    // Looks the handle up on each call. A replay should ask for the attribute when it needs it and
    // test for null, rather than keep an earlier result.
    OfAttr* get() const { return target.get(); }
};

// Base of the setters that write several values. v has to hold count elements, and so does i when
// it is given; entry k of one belongs to entry k of the other.
template <typename T>
struct CmdDataSetValues : public CmdDataAttr {
    CmdDataSetValues(const OfAttr& attr, const T* v, const unsigned int* i, const unsigned int& count, void* d,
                     const int& p)
        : CmdDataAttr(attr), data(d), page(p)
    {
        values.add_array(v, count);
        // A null i means that the call named no indices, and the vector then stays empty.
        if (i) indices.add_array(i, count);
    }
    CoreVector<T> values;
    CoreVector<unsigned int> indices;
    void* data;
    int page;
    // Turns the empty vector back into the null pointer of the original call. A call with count 0
    // also yields null here, even if it passed an index array.
    const unsigned int* index_data() const { return indices.is_empty() ? nullptr : indices.get_data(); }
};

struct CmdDataSetBool : public CmdDataSetValues<bool> {
    CmdDataSetBool(const OfAttr& attr, const bool* v, const unsigned int* i, const unsigned int& count, void* d,
                   const int& p, const bool& expression)
        : CmdDataSetValues<bool>(attr, v, i, count, d, p), from_expression(expression)
    {
    }
    bool from_expression;
};

// An integer set carries nothing beyond the shared fields, so an alias is enough.
typedef CmdDataSetValues<int32_t> CmdDataSetLong;

// keys_follow is not a constructor argument: it starts as true, and the code that defers the set
// has to change it afterwards if keys did not follow.
struct CmdDataSetDouble : public CmdDataSetValues<double> {
    CmdDataSetDouble(const OfAttr& attr, const double* v, const unsigned int* i, const unsigned int& count, void* d,
                     const int& p, const unsigned int& o)
        : CmdDataSetValues<double>(attr, v, i, count, d, p), origin(o)
    {
    }
    unsigned int origin;
    // Whether animation keys followed the set when it was made.
    bool keys_follow = true;
};

// The strings are copied one by one into the record, so the caller may change or free its own
// before the replay.
struct CmdDataSetString : public CmdDataSetValues<CoreString> {
    CmdDataSetString(const OfAttr& attr, const CoreString* v, const unsigned int* i, const unsigned int& count,
                     void* d, const int& p, const unsigned int& o)
        : CmdDataSetValues<CoreString>(attr, v, i, count, d, p), origin(o)
    {
    }
    unsigned int origin;
};

// Carries a complete array and no indices, for calls that pass all values at once.
template <typename T>
struct CmdDataSetAll : public CmdDataAttr {
    CmdDataSetAll(const OfAttr& attr, const CoreBasicArray<T>& v, void* d, const int& p)
        : CmdDataAttr(attr), data(d), page(p)
    {
        values.add_array(v);
    }
    CoreVector<T> values;
    void* data;
    int page;
};

struct CmdDataSetVec : public CmdDataAttr {
    CmdDataSetVec(const OfAttr& attr, const double* v, const unsigned int& n, void* d, const int& p)
        : CmdDataAttr(attr), size(n), data(d), page(p)
    {
        // values has room for four, so n must not be above 4. Slots that are not given stay zero:
        // n = 3 leaves values[3] at 0, and size tells the replay how many count.
        for (unsigned int i = 0; i < n; ++i) values[i] = v[i];
    }
    double values[4] = {};
    unsigned int size;
    void* data;
    int page;
};

template <typename T>
struct CmdDataAddValue : public CmdDataAttr {
    // v comes in by reference but is stored by value, as it may be a temporary of the caller.
    CmdDataAddValue(const OfAttr& attr, const T& v, void* d) : CmdDataAttr(attr), value(v), data(d) {}
    T value;
    void* data;
};

struct CmdDataAddString : public CmdDataAttr {
    CmdDataAddString(const OfAttr& attr, const CoreString* v, const unsigned int& count, void* d)
        : CmdDataAttr(attr), data(d)
    {
        values.add_array(v, count);
    }
    // Runs the shorter constructor for the values first, then adds the optional names and models.
    // Each array that is given has to hold count strings.
    CmdDataAddString(const OfAttr& attr, const CoreString* v, const CoreString* n, const CoreString* m,
                     const unsigned int& count, void* d)
        : CmdDataAddString(attr, v, count, d)
    {
        if (n) names.add_array(n, count);
        if (m) models.add_array(m, count);
        // The flags record whether an array was passed at all. With count 0 the vectors are empty
        // in either case, and only the flags still tell a null array from an empty one.
        has_names = n != nullptr;
        has_models = m != nullptr;
    }
    CoreVector<CoreString> values;
    CoreVector<CoreString> names;
    CoreVector<CoreString> models;
    bool has_names = false;
    bool has_models = false;
    void* data;
};

// One shape serves three calls, told apart by kind. delta is a double for all of them, which holds
// any 32-bit whole number exactly.
struct CmdDataInc : public CmdDataAttr {
    enum Kind { INC_DOUBLE, INC_LONG, TOGGLE };
    CmdDataInc(const OfAttr& attr, const Kind& k, const double& d, const unsigned int& i, void* r)
        : CmdDataAttr(attr), kind(k), delta(d), index(i), data(r)
    {
    }
    Kind kind;
    double delta;
    unsigned int index;
    void* data;
};

struct CmdDataSetValueCount : public CmdDataAttr {
    CmdDataSetValueCount(const OfAttr& attr, const unsigned int& c, void* d) : CmdDataAttr(attr), count(c), data(d) {}
    unsigned int count;
    void* data;
};

// remove_item and permute: the indices or the order, with the check flag.
struct CmdDataIndices : public CmdDataAttr {
    CmdDataIndices(const OfAttr& attr, const CoreBasicArray<unsigned int>& i, const bool& c, void* d)
        : CmdDataAttr(attr), check(c), data(d)
    {
        // The list is copied in the order given, which matters for a permutation, where the order
        // is the argument itself.
        indices.add_array(i);
    }
    CoreVector<unsigned int> indices;
    bool check;
    void* data;
};

// Flag-shaped calls: set_locked, set_value_locked, set_value_disabled,
// set_disabled, set_private, asleep, awake.
struct CmdDataFlag : public CmdDataAttr {
    // The kind tells the replay which of the calls to repeat, since they share the same fields.
    enum Kind { LOCK, LOCK_VALUES, DISABLE_VALUE, DISABLE_VALUES, SET_DISABLED_VALUES, DISABLE_OBJECT, DISABLE_ATTRIBUTE, PRIVATE, ASLEEP, AWAKE };
    CmdDataFlag(const OfAttr& attr, const Kind& k, const bool& f, void* d) : CmdDataAttr(attr), kind(k), flag(f), data(d)
    {
    }
    Kind kind;
    bool flag;
    void* data;
    // Not set by the constructor: indices starts empty and mode starts at 0, and a call that needs
    // them fills them in before the record is queued.
    CoreVector<unsigned int> indices;
    int mode = 0;
};

struct CmdDataSendDirtiness : public CmdDataAttr {
    CmdDataSendDirtiness(const OfAttr& attr, const int& d, const int& f) : CmdDataAttr(attr), dirtiness(d), flags(f) {}
    int dirtiness;
    int flags;
};

// The replay functions, one per record shape.
struct OfAttrCommands {
    static void replay_set_bool(OfCommandData* record);
    static void replay_set_long(OfCommandData* record);
    static void replay_set_double(OfCommandData* record);
    static void replay_set_string(OfCommandData* record);
    // Only declared here, like the other member template below. The definition has to be visible,
    // or instantiated for the type, wherever the function is used.
    template <typename T>
    static void replay_set_all(OfCommandData* record);
    static void replay_set_vec(OfCommandData* record);
    template <typename T>
    static void replay_add_value(OfCommandData* record);
    static void replay_add_string(OfCommandData* record);
    static void replay_inc(OfCommandData* record);
    static void replay_set_value_count(OfCommandData* record);
    static void replay_remove_item(OfCommandData* record);
    static void replay_permute(OfCommandData* record);
    static void replay_set_locked(OfCommandData* record);
    static void replay_flag(OfCommandData* record);
    static void replay_send_dirtiness(OfCommandData* record);
    // The reference layer's replays reach the private setters through these.
    static void set_objects(OfAttr& attr, const CoreVector<OfObject*>& objects, const CoreVector<unsigned int>& indices,
                            void* data, const int& page, const int32_t& policy, const unsigned int& origin);
    static void remove_object_values(OfAttr& attr, const CoreBasicArray<unsigned int>& indices);
};
