/*
 * Turns the entries of one bundle into a new output bundle, sharing each built piece by key
 * through the lite manager. A caller fills a GeometryPackKey with the values that shape a piece,
 * and geometry_pack_build_pieces plans each input entry as empty, shared or built.
 * geometry_pack_build_entries carries out the plan on the calling thread and queues a
 * BuildGeometryTask for each piece not yet built. Tasks meet in two places: the item of a key,
 * guarded by the item's own lock, and the output bundle, guarded by one mutex per build. The
 * builder returns only after its tasks are done, since they hold plain pointers to its locals.
 */
#include "geometry_pack/geometry_pack_pieces.h"

#include "qd_appcore/app_base.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_geom/geometry_object.h"
#include "qd_geom/geometry_object_bundle.h"
#include "qd_modules/module_scene_object.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_resources/resource_bundle.h"
#include "qd_system/sys_thread_task.h"


// ---- Keys ----------------------------------------------------------------------------------------

GeometryPackKey::GeometryPackKey(const int16_t& id)
{
    // With id 7 and an int32_t 3 added as "level", make("abc") gives "7:abc;level=3". If that key
    // is the source of a later stage with id 9, the result starts "9:7:abc;level=3", so a piece's
    // key carries the whole chain that led to it.
    m_prefix += id;
    m_prefix += ":";
}

// Segments join in call order, so two builds share a piece only if they add the same names in the
// same order.
GeometryPackKey& GeometryPackKey::add(const char* name, const bool& value)
{
    m_suffix += ";";
    m_suffix += name;
    m_suffix += "=";
    m_suffix += value;
    return *this;
}

GeometryPackKey& GeometryPackKey::add(const char* name, const uint32_t& value)
{
    m_suffix += ";";
    m_suffix += name;
    m_suffix += "=";
    m_suffix += static_cast<unsigned int>(value);
    return *this;
}

GeometryPackKey& GeometryPackKey::add(const char* name, const int32_t& value)
{
    m_suffix += ";";
    m_suffix += name;
    m_suffix += "=";
    m_suffix += static_cast<int>(value);
    return *this;
}

GeometryPackKey& GeometryPackKey::add(const char* name, const double& value)
{
    m_suffix += ";";
    m_suffix += name;
    m_suffix += "=";
    m_suffix += value;
    return *this;
}

GeometryPackKey& GeometryPackKey::add(const char* name, const CoreString& value)
{
    m_suffix += ";";
    m_suffix += name;
    m_suffix += "=";
    m_suffix += value;
    return *this;
}

// The caller's text must bring its own separator: ";level" with 3 appends ";level3".
GeometryPackKey& GeometryPackKey::add_raw(const char* text, const uint32_t& value)
{
    m_suffix += text;
    m_suffix += static_cast<unsigned int>(value);
    return *this;
}

namespace {
// Despite its name, attribute_exists yields the attribute itself, or null when the object has
// none.
const OfAttr* attr_of(const OfObject& object, const char* name) { return object.attribute_exists(name); }
}

// The attribute's name is also the segment's name. A missing attribute gives the same segment as
// one holding false, so both cases share a piece.
GeometryPackKey& GeometryPackKey::add_bool(const OfObject& object, const char* name)
{
    const OfAttr* attr = attr_of(object, name);
    return add(name, attr ? attr->get_bool(0, OfAttr::VALUE_PAGE_LIVE) : false);
}

// Negative values wrap to 32 bits: -1 is written as 4294967295 here but as -1 by add_long, so
// switching between the two changes the key.
GeometryPackKey& GeometryPackKey::add_unsigned(const OfObject& object, const char* name)
{
    const OfAttr* attr = attr_of(object, name);
    return add(name, static_cast<uint32_t>(attr ? attr->get_long(0, OfAttr::VALUE_PAGE_LIVE) : 0));
}

GeometryPackKey& GeometryPackKey::add_long(const OfObject& object, const char* name)
{
    const OfAttr* attr = attr_of(object, name);
    return add(name, static_cast<int32_t>(attr ? attr->get_long(0, OfAttr::VALUE_PAGE_LIVE) : 0));
}

GeometryPackKey& GeometryPackKey::add_double(const OfObject& object, const char* name)
{
    const OfAttr* attr = attr_of(object, name);
    return add(name, attr ? attr->get_double(0, OfAttr::VALUE_PAGE_LIVE) : 0.0);
}

// ---- One piece -----------------------------------------------------------------------------------

void BuildGeometryTask::store(const Common& common, ResourceBundleItem* item)
{
    // The item's lock does not help here: tasks for different items write to the same bundle at
    // once.
    std::lock_guard<std::mutex> lock(*common.output_lock);
    common.output->set_geometry(item, common.index);
}

void BuildGeometryTask::run(const unsigned int& thread_index)
{
    ResourceBundleItem* item = m_common.manager->add_item(m_common.key, nullptr);
    // The first look skips the lock when the piece is already there.
    if (!item->get_data()) {
        item->lock(SysThreadLockBase::DURATION_MEDIUM);
        // Another task may have built the piece during the wait for the lock. If entries 2 and 5
        // have the same key, the second task to get in finds the data and just stores the same
        // item.
        if (!item->get_data()) {
            if (ResourceData* piece = build(thread_index)) item->set_data(piece);
        }
        item->unlock();
    }
    // Stored even when build returned null, so the slot then holds an item without data.
    store(m_common, item);
    if (m_common.progress) m_common.progress->step(m_common.index + 1);
}

// ---- The build loop ------------------------------------------------------------------------------

const ResourceData* geometry_pack_entry_data(const GeometryObjectBundle* bundle, const unsigned int& index)
{
    // The index is checked before either lookup, as both use it directly.
    if (!bundle || index >= bundle->get_geometry_count()) return nullptr;
    if (const GeometryObject* geometry = bundle->get_geometries()[index]) return geometry;
    // Without its manager a bundle's items are forgotten, not held.
    if (!bundle->get_manager()) return nullptr;
    // An empty slot (an entry the build loop left empty) has no item. The
    // bundle's own reference keeps the item (and its data) alive.
    const ResourceBundleItem* item = bundle->get_geometry_item(index);
    return item ? item->get_data() : nullptr;
}

// Null means there is no lite manager; a count of 0 returns an empty bundle instead.
GeometryObjectBundle* geometry_pack_build_entries(OfObject& object, const unsigned int& count, const CoreString& title,
                                                  const std::function<GeometryPackEntry(const unsigned int&)>& plan)
{
    ModuleObject* module = object.get_module();
    ResourceBundleManager* manager =
        module ? dynamic_cast<ResourceBundleManager*>(module->get_resource(ModuleSceneObject::RESOURCE_ID_LITE_MANAGER))
               : nullptr;
    if (!manager) return nullptr;

    AppBase& app = object.get_application();
    AppProgressBar* progress = app.create_progress_bar(title + object.get_full_name() + "'", true, false);
    std::unique_ptr<GeometryObjectBundle> output = std::make_unique<GeometryObjectBundle>(manager);
    // The slots must exist before the loop and the tasks fill them by index, in whatever order
    // they finish.
    output->init_arrays(count);
    if (progress) {
        progress->detach_from_main_thread();
        progress->set_step_count(count);
    }
    // Declared outside the task scope so that it outlives every task that locks it.
    std::mutex output_lock;
    {
        SysThreadTaskManager tasks(&app.get_thread_manager());
        for (unsigned int i = 0; i < count; ++i) {
            GeometryPackEntry entry = plan(i);
            BuildGeometryTask::Common common;
            common.manager = manager;
            common.index = i;
            common.source = entry.source;
            common.output = output.get();
            common.progress = progress;
            common.output_lock = &output_lock;
            if (entry.kind == GeometryPackEntry::EMPTY) {
                if (progress) progress->step(i + 1);
                continue;
            }
            // No task is needed: the existing item goes straight into the output slot.
            if (entry.kind == GeometryPackEntry::SHARE) {
                BuildGeometryTask::store(common, manager->get_item(entry.key));
                if (progress) progress->step(i + 1);
                continue;
            }
            common.key = entry.key;
            // Looking first avoids queueing a task for a finished piece. Another build may still
            // add the key after this look; run settles that under the item's lock.
            if (ResourceBundleItem* found = manager->get_item(common.key)) {
                if (found->get_data()) {
                    BuildGeometryTask::store(common, found);
                    if (progress) progress->step(i + 1);
                    continue;
                }
                // A piece whose build was abandoned: built again.
                manager->release_item(common.key);
            }
            std::unique_ptr<BuildGeometryTask> task = entry.task ? entry.task(common) : nullptr;
            // Ownership passes to the task manager. Without a task the slot stays empty.
            if (task) tasks.add_task(*task.release(), true, true);
        }
        // The builder's thread works too, worker or not: a builder never
        // waits on a pool that other work keeps busy.
        while (tasks.run_queued_task()) {
        }
        // An empty queue is not enough, since workers may still be running tasks that use the
        // output, its mutex and the progress bar.
        tasks.wait_until_completed();
    }
    if (progress) {
        progress->finish();
        progress->destroy();
    }
    return output.release();
}

GeometryObjectBundle* geometry_pack_build_pieces(OfObject& object, const GeometryObjectBundle* input,
                                                 const CoreString& title, const GeometryPackKey& key,
                                                 const GeometryPackPieceBuilder& builder)
{
    if (!input) return nullptr;
    // The plan and the tasks refer to input, key and builder without copying them; this holds
    // because the call returns only after the last task.
    return geometry_pack_build_entries(object, input->get_geometry_count(), title, [&](const unsigned int& i) {
        GeometryPackEntry entry;
        entry.source = geometry_pack_entry_data(input, i);
        // An entry without data has no piece to derive: it stays empty.
        if (!entry.source) return entry;
        const CoreString& source_key = input->get_geometry_hash_key(i);
        // An entry the builder leaves alone keeps its source key, so input and output hold the
        // same item.
        if (!builder.transforms(*input, i)) return GeometryPackEntry::share(source_key);
        entry.kind = GeometryPackEntry::BUILD;
        entry.key = key.make(source_key);
        entry.task = [&builder](const BuildGeometryTask::Common& common) { return builder.create_task(common); };
        return entry;
    });
}
