#pragma once
// The module library's module object and callbacks: the base of the
// per-object implementations that plug-ins supply, and the callback table
// that creates them.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_of/of_class_callbacks.h"
#include "qd_modules/module_callback_positions.h"
#include "qd_of/of_module.h"
#include "qd_resources/resource_object.h"

class CtxEval;
class GuiWidget;
class ModuleOda;
class OfAttr;
class OfApp;
class OfClass;
class OfObject;
class OfObjectFactory;
class OfObjectVariableValue;
struct OfAttrNameDirtiness;
class ResourceManager;

class ModuleObject : public OfModule {
public:
    ModuleObject();
    ~ModuleObject() override;
    ModuleObject(const ModuleObject&) = delete;
    ModuleObject& operator=(const ModuleObject&) = delete;
    CORE_DECLARE_CLASS(ModuleObject, OfModule)

    bool on_new_time(const double& time) override;
    void on_attribute_change(const OfAttr& attr, int& dirtiness, const int& flags) override;
    void on_send_event(const CoreString& name) override;
    void module_constructor(OfObject& object) override;
    void module_destructor() override;
    void update_resource_keys() override;

    // Links the key's resource, one per id, and gives it the data only when
    // it has none: a resource handed its own data back keeps it. Takes the
    // data over; returns the data the resource holds.
    ResourceData* set_resource_data(const int& id, ResourceData* data, const CoreString& key) override;
    // Rebuilds the data from its serial buffer (create_resource_data) and sets it.
    ResourceData* set_resource_data(const int& id, void* buffer, const unsigned long long& size,
                                    const CoreString& key) override;
    unsigned int get_project_resource_count() const override;
    int get_project_resource_id(const unsigned int& index) const override;
    ResourceObject* get_project_resource(const unsigned int& index) const override;
    void get_attr_preset_hints(CoreArray<bool>& hints, const OfAttr& attr) override;
    void register_variable(CoreBasicArray<OfObjectVariableValue*>& variables, CoreVector<unsigned int>& keys) override;
    void unregister_variable(CoreBasicArray<OfObjectVariableValue*>& variables) override;

    const CoreVector<OfObjectVariableValue*>& get_variables() const { return m_variables; }
    const CoreVector<unsigned int>& get_variable_keys() const { return m_variable_keys; }

    // The object's variables whose values were loaded or unloaded, by name
    // key (the name is as the module library spells it); nothing here.
    virtual void udpate_variables_status(const CoreBasicArray<unsigned int>& loaded,
                                         const CoreBasicArray<unsigned int>& unloaded);

    // The editor widget the module offers for these attributes (all of one
    // row of the attribute editor), built as a child of parent; null when
    // the module has none, as here.
    virtual GuiWidget* declare_custom_ui(const CoreVector<OfAttr*>& attrs, GuiWidget& parent, void* data);

    // The attributes of a node that can pass one input through: the switch
    // (a bool), the master input (a reference) and the attribute whose
    // value the switch passes on. Null when the object has none of that
    // name; the names are empty (null) until set_pass_through_names.
    virtual OfAttr* get_pass_through() const;
    virtual OfAttr* get_master_input() const;
    virtual OfAttr* get_master_input_value() const;
    void set_pass_through_names(const CoreString& pass_through, const CoreString& master_input,
                                const CoreString& master_input_value);

    // The application of the module's object; null before the module has one.
    OfApp* get_application() const;
    // The callbacks table of the object's class, or null (no object, no
    // table, or a table of another kind).
    OfClassCallbacks* get_class_callbacks() const;
    template <class Table>
    const Table* get_callbacks() const
    {
        return dynamic_cast<const Table*>(get_class_callbacks());
    }

    // Brackets a step that a module runs once per evaluation (a class
    // pre-step): true for the first caller in ctx's evaluation, which then
    // runs the step and calls pre_evaluate_end; a caller meanwhile waits for
    // that end and gets false, as does every later one, and sees what the
    // step wrote. A thread asking again inside its own step gets false at
    // once. Without an evaluation (a default-made context) every call is
    // true and the end does nothing.
    bool pre_evaluate_begin(const CtxEval& ctx) const;
    void pre_evaluate_end(const CtxEval& ctx) const;
    // Called when an evaluation is done with the module; nothing here.
    virtual void post_evaluate(const CtxEval& ctx) const;

    // ---- Resources by id ----------------------------------------------------------------------
    // The module's own table of resources starts as a copy of its class's
    // records (OfClass::add_resource, share_resource) the first time it is
    // used; the edits below change this module's table only.
    //
    // The resource of an id, built on demand (by the installed stage source
    // when it supplies the id, ModuleStageSource; otherwise through
    // build_resource, the class's create_resource member) and kept until it
    // is made stale: by a
    // change of one of its attributes whose dirtiness meets the recorded
    // mask, or by the rebuild or clearing of a resource it depends on, at
    // any depth. An id shared with another (share_resource) gives that
    // one's resource. Each id is built once even when many threads ask at
    // once: the others wait for it; a builder asking for its own id again
    // gets null. Null when nothing is built. What comes back belongs to
    // the module and stays valid until the resource goes stale: callers
    // keep evaluations and edits apart.
    ResourceData* get_resource(const int& id, void* data = nullptr);
    // Replace the id's dependencies or attributes (a dependency listed
    // twice counts once) and end its sharing; the id is added when the
    // table lacks it. Its resource goes stale.
    void set_resource_deps(const int& id, const CoreBasicArray<int>& deps);
    void set_resource_attrs(const int& id, const CoreBasicArray<CoreString>& attrs);
    void set_resource_attrs(const int& id, const CoreBasicArray<OfAttrNameDirtiness>& attrs);
    // id is served by shared_id's resource from now on (its own goes).
    void share_resource(const int& id, const int& shared_id);
    // Drops the id's resource and those that depend on it.
    void clear_resource(const int& id);
    // The table's records, for inspection: false when the id is not there.
    bool get_resource_record(const int& id, CoreArray<OfAttrNameDirtiness>& attrs, CoreArray<int>& deps,
                             int& shared_id) const;
    // Counts the times resources of the module went stale, whatever the
    // ids: what was built from the module at one count may be out of date
    // at another (an override's stages). Read without a lock.
    uint64_t get_resource_serial() const;
    // Whether a request for the id finds its resource built (the serving
    // id's, when shared) and not stale.
    bool is_resource_built(const int& id) const;
    // How many times the id's resource was built (a check for tests).
    unsigned int get_resource_build_count(const int& id) const;

    // The text shown for a resource this module links (set_resource_data):
    // the tag set for its id, or the id in decimal. False for another.
    bool get_resource_tag(const ResourceObject* resource, CoreString& text) const;
    void set_resource_tag(const int& id, const CoreString& text);

    // The module's flag word; a resource of the module moves with the
    // object only when both bits of mask 6 are set (allows_motion).
    uint32_t get_flags() const { return m_flags.load(std::memory_order_acquire); }
    void set_flags(const uint32_t& flags) { m_flags.store(flags, std::memory_order_release); }
    bool allows_motion() const { return (get_flags() & 6u) == 6u; }
    // The two values ray queries copy from the module.
    uint32_t get_raytrace_value32() const { return m_raytrace_value32; }
    uint64_t get_raytrace_value64() const { return m_raytrace_value64; }
    void set_raytrace_values(const uint32_t& value32, const uint64_t& value64)
    {
        m_raytrace_value32 = value32;
        m_raytrace_value64 = value64;
    }

    // The object's attribute cache, made through the class's create_oda
    // member the first time and refreshed from the object once per
    // evaluation (CtxEval::get_oda); null when the class makes none.
    ModuleOda* get_oda(const CtxEval& ctx) const;

protected:
    // Builds the resource of an id; the class's create_resource member
    // here (null without one). Called without the table's lock.
    virtual ResourceData* build_resource(const int& id, void* data);
    // Makes a resource's data from its serial buffer; null here.
    virtual ResourceData* create_resource_data(const int& id, void* buffer, const unsigned long long& size);

private:
    struct Link {
        int id;
        ResourceConnection connection;
    };
    ResourceManager* get_resource_manager() const;
    void unlink(Link& link);

    OfAttr* named_attribute(const CoreString& name) const;

    class ResourceTable;
    std::unique_ptr<ResourceTable> m_resources;
    std::atomic<uint32_t> m_flags{0};
    uint32_t m_raytrace_value32 = 0;
    uint64_t m_raytrace_value64 = 0;

    std::vector<Link> m_links;
    CoreString m_pass_through_names[3];
    CoreVector<OfObjectVariableValue*> m_variables;
    CoreVector<unsigned int> m_variable_keys;
    // The serial of the last evaluation in which the pre-step ended.
    mutable std::atomic<uint64_t> m_pre_evaluated{0};
    // The attribute cache and the serial of the evaluation it was last
    // refreshed for (0: never); made and refreshed under the lock.
    mutable std::mutex m_oda_mutex;
    mutable std::unique_ptr<ModuleOda> m_oda;
    mutable std::atomic<uint64_t> m_oda_serial{0};
    mutable bool m_oda_made = false;
};

// The module library's callbacks table. Each table of a module kind derives
// from the table of its base kind and appends its members after the base's
// (their positions are in module_callback_positions.h: 1 to 15 are the
// object model's, 16 to 37 these, a kind's own from 38). Tables hold
// function pointers only, so that a plug-in may build one on zero-filled
// memory and set its members by position.
//
// init_parent_callbacks gives the table the members of the parent class's
// table (through the parent's init_callbacks, which copies the members the
// two tables share). The members the object model runs along the class
// chain itself (attribute change, events, serialisation, pre- and
// deserialisation, user data, overrides, module construction and
// destruction) are not copied: the object model runs the parent's first
// and then the class's own, so a copy would run twice.
class ModuleObjectCallbacks : public OfClassCallbacks {
public:
    // The resource of an id built for the object (ModuleObject::get_resource);
    // null when the class builds none of that id.
    typedef ResourceData* (*CreateResource)(OfObject&, const int& id, void* data);
    // The per-object attribute cache (ModuleOda), made with new; null on failure.
    typedef ModuleOda* (*CreateOda)();
    // Per (object, thread index), per (object, evaluation) and per (class,
    // evaluation) data of an evaluation (CtxEval::get_thread_data,
    // get_eval_data, get_class_eval_data). An empty member makes nothing.
    typedef void* (*CreateThreadData)(const OfObject&, const CtxEval&);
    typedef void (*DestroyThreadData)(const OfObject&, const CtxEval&, void*);
    typedef void* (*CreateEvalData)(const OfObject&, const CtxEval&);
    typedef void (*DestroyEvalData)(const OfObject&, const CtxEval&, void*);
    typedef void* (*CreateClassEvalData)(const OfClass&, const CtxEval&);
    typedef void (*DestroyClassEvalData)(const OfClass&, const CtxEval&, void*);

    ModuleObjectCallbacks() = default;
    // Takes the base class's members through its init_callbacks.
    void init_parent_callbacks(OfClass& cls) override;
    void init_callbacks(OfClassCallbacks& target) override;

    CreateResource create_resource = nullptr;               // 16
    ModuleCallbackSlot reserved_17_20[4] = {};              // 17 - 20
    CreateOda create_oda = nullptr;                         // 21
    ModuleCallbackSlot reserved_22_25[4] = {};              // 22 - 25
    CreateClassEvalData create_class_eval_data = nullptr;   // 26
    DestroyClassEvalData destroy_class_eval_data = nullptr; // 27
    CreateEvalData create_eval_data = nullptr;              // 28
    DestroyEvalData destroy_eval_data = nullptr;            // 29
    CreateThreadData create_thread_data = nullptr;          // 30
    DestroyThreadData destroy_thread_data = nullptr;        // 31
    ModuleCallbackSlot reserved_32_37[6] = {};              // 32 - 37

    // Slot functions for a plug-in's module kind.
    template <class Module>
    static ModuleObject* create_module_of(OfObject& object, OfObjectFactory&)
    {
        Module* module = new Module();
        module->set_object(object);
        return module;
    }
    static bool destroy_module_object(OfObject& object, OfObjectFactory& factory, ModuleObject* module);
};
