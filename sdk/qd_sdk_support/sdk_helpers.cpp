/*
 * Records every item operation with its arguments and answers with results set beforehand; no item
 * is changed. An operation builds a Call through make, fills in the fields it needs and passes it
 * to add, which stores it and then runs the hook. Operations with a result read it only after add
 * returns, so a hook can still set the answer to the very call it is told about. Calls, results
 * and hook live in one record shared by the whole process, so they carry over from one user to the
 * next until reset is called.
 */
#include "qd_sdk_support/sdk_helpers.h"

#include <mutex>

#include "qd_of/of_context.h"

namespace {

// lock guards all the other fields. The object and the instances are raw pointers that the record
// never deletes, so whoever sets them keeps them alive. Until something is set, the results are
// null, empty and false.
struct Record {
    std::mutex lock;
    std::vector<SdkHelpers::Call> calls;
    OfObject* object = nullptr;
    CoreArray<OfItem*> instances;
    bool exported = false;
    std::function<void(const SdkHelpers::Call&)> hook;
};

// Built on first use, which C++ makes safe when several threads arrive together, and which avoids
// depending on the order of static initialisation.
Record& record()
{
    static Record s_record;
    return s_record;
}

void add(SdkHelpers::Call call)
{
    Record& r = record();
    // The hook is copied under the lock and run after its release. std::mutex is not recursive, so
    // a hook that called back into SdkHelpers with the lock held would deadlock. The copy also
    // lets a hook replace or reset itself while it runs.
    std::function<void(const SdkHelpers::Call&)> hook;
    {
        const std::lock_guard<std::mutex> guard(r.lock);
        r.calls.push_back(call);
        hook = r.hook;
    }
    // An empty std::function throws when called, hence the test. The call is already stored at
    // this point, so get_calls inside the hook includes it.
    if (hook) hook(call);
}

// Sets what all operations have in common. Fields an operation does not fill in afterwards keep
// the defaults of Call.
SdkHelpers::Call make(const char* name, AppObject& app, const CoreVector<OfItem*>& items)
{
    SdkHelpers::Call call;
    call.name = name;
    call.app = &app;
    call.items = items;
    return call;
}

// One scripted object answers combine_items, create_shading_rules_for_items and group_items alike,
// and reading it does not use it up.
OfObject* object_result()
{
    Record& r = record();
    const std::lock_guard<std::mutex> guard(r.lock);
    return r.object;
}

}  // namespace

void SdkHelpers::colortag_items(AppObject& app, const CoreVector<OfItem*>& items, const CoreString& tag)
{
    Call call = make("colortag_items", app, items);
    call.text = tag;
    add(call);
}

OfObject* SdkHelpers::combine_items(AppObject& app, OfContext& destination, const CoreVector<OfItem*>& items,
                                    const int& kind)
{
    Call call = make("combine_items", app, items);
    // The destination context is noted in item, apart from the items being worked on.
    call.item = &destination;
    call.number = kind;
    add(call);
    return object_result();
}

void SdkHelpers::copy_items(AppObject& app, const CoreVector<OfItem*>& items, const bool& with_dependencies)
{
    Call call = make("copy_items", app, items);
    call.flag = with_dependencies;
    add(call);
}

OfObject* SdkHelpers::create_shading_rules_for_items(AppObject& app, OfContext& destination,
                                                     const CoreVector<OfItem*>& items, const int& naming_mode)
{
    Call call = make("create_shading_rules_for_items", app, items);
    call.item = &destination;
    call.number = naming_mode;
    add(call);
    return object_result();
}

void SdkHelpers::cut_items(AppObject& app, const CoreVector<OfItem*>& items) { add(make("cut_items", app, items)); }

void SdkHelpers::delete_items(AppObject& app, const CoreVector<OfItem*>& items)
{
    add(make("delete_items", app, items));
}

// The flag holds disable as given, so true stands for a request to disable, not to enable.
void SdkHelpers::enable_disable_items(AppObject& app, const CoreVector<OfItem*>& items, const bool& disable)
{
    Call call = make("enable_disable_items", app, items);
    call.flag = disable;
    add(call);
}

bool SdkHelpers::export_context_as_reference(AppObject& app, OfContext& context, const CoreString& path)
{
    // There is no item list here, so items is recorded empty; the context goes into item and the
    // path into text. No file is written.
    Call call = make("export_context_as_reference", app, CoreVector<OfItem*>());
    call.item = &context;
    call.text = path;
    add(call);
    Record& r = record();
    const std::lock_guard<std::mutex> guard(r.lock);
    return r.exported;
}

OfObject* SdkHelpers::group_items(AppObject& app, OfContext& destination, const CoreVector<OfItem*>& items)
{
    Call call = make("group_items", app, items);
    call.item = &destination;
    add(call);
    return object_result();
}

CoreArray<OfItem*> SdkHelpers::instantiate_items(AppObject& app, const CoreVector<OfItem*>& items,
                                                 const CoreString& selection_slot)
{
    Call call = make("instantiate_items", app, items);
    call.text = selection_slot;
    add(call);
    Record& r = record();
    const std::lock_guard<std::mutex> guard(r.lock);
    // The return value is built before guard is destroyed, so the copy is made under the lock.
    return r.instances;
}

void SdkHelpers::isolate_items(AppObject& app, const CoreVector<OfItem*>& items, const int& mode)
{
    Call call = make("isolate_items", app, items);
    call.number = mode;
    add(call);
}

void SdkHelpers::make_instance_items(AppObject& app, const CoreVector<OfItem*>& items, OfItem* source)
{
    Call call = make("make_instance_items", app, items);
    // The source is noted as it comes, null included.
    call.item = source;
    add(call);
}

void SdkHelpers::make_local_items(AppObject& app, const CoreVector<OfItem*>& items)
{
    add(make("make_local_items", app, items));
}

void SdkHelpers::revert_items_overrides(AppObject& app, const CoreVector<OfItem*>& items)
{
    add(make("revert_items_overrides", app, items));
}

void SdkHelpers::revert_sub_items_overrides(AppObject& app, const CoreVector<OfItem*>& items)
{
    add(make("revert_sub_items_overrides", app, items));
}

void SdkHelpers::toggle_items_display(AppObject& app, const CoreVector<OfItem*>& items, const bool& display)
{
    Call call = make("toggle_items_display", app, items);
    call.flag = display;
    add(call);
}

void SdkHelpers::trash_items(AppObject& app, const CoreVector<OfItem*>& items) { add(make("trash_items", app, items)); }

// Returns a copy taken under the lock; calls recorded later do not show up in it.
std::vector<SdkHelpers::Call> SdkHelpers::get_calls()
{
    Record& r = record();
    const std::lock_guard<std::mutex> guard(r.lock);
    return r.calls;
}

// Clears everything under a single lock, so no other thread sees a half-reset record. A hook that
// add has already copied on another thread can still run afterwards.
void SdkHelpers::reset()
{
    Record& r = record();
    const std::lock_guard<std::mutex> guard(r.lock);
    r.calls.clear();
    r.object = nullptr;
    r.instances = CoreArray<OfItem*>();
    r.exported = false;
    r.hook = nullptr;
}

// Replaces the hook set before; an empty function turns it off.
void SdkHelpers::set_call_hook(std::function<void(const Call&)> hook)
{
    Record& r = record();
    const std::lock_guard<std::mutex> guard(r.lock);
    r.hook = std::move(hook);
}

// Stays in force for all later calls until it is set again or reset. Null is a valid answer to
// script.
void SdkHelpers::script_object_result(OfObject* object)
{
    Record& r = record();
    const std::lock_guard<std::mutex> guard(r.lock);
    r.object = object;
}

void SdkHelpers::script_instances_result(const CoreArray<OfItem*>& instances)
{
    Record& r = record();
    const std::lock_guard<std::mutex> guard(r.lock);
    r.instances = instances;
}

void SdkHelpers::script_export_result(const bool& exported)
{
    Record& r = record();
    const std::lock_guard<std::mutex> guard(r.lock);
    r.exported = exported;
}
