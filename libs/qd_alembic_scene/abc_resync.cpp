/*
 * Brings scene objects up to date with Alembic files that changed since the objects were
 * registered. Registrations are grouped by file list and a timer is armed; its callback takes the
 * whole registry as a batch, drops the records whose modification times still match, asks the user
 * unless all the rest are silent, then reads the new data and hands it to the callbacks. Objects
 * can be destroyed at any point in between, so a destroy handler removes their records from the
 * registry and from batches in flight. One mutex guards both, and it is released before the
 * question, the reading and the callbacks.
 */
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_io/abc_input_archive_handle.h"
#include "qd_alembic_io/abc_input_archive_manager.h"
#include "qd_alembic_io/abc_internal.h"
#include "qd_alembic_scene/abc_import.h"
#include "qd_alembic_scene/abc_resync.h"
#include "qd_appcore/app_dialog.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_log.h"
#include "qd_events/event_object.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_system/sys_timer.h"

namespace {

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;

struct ObjectToUpdateInfo {
    AbcFileList files;
    // Looked up as it stands in the table of archive objects; a record with an empty name is not
    // read.
    CoreString object_name;
    // The times the object was last built from. Equality with the files' current times is what
    // makes a resync unnecessary.
    CoreArray<long long> modification_times;
    bool resync_silently = false;
    // Puts the object to sleep before its file list is read and wakes it after the callbacks of
    // that list have run.
    bool put_asleep = false;
    OfObject* object = nullptr;  // not owned
    // May be null: the data is then read but handed to nobody.
    AbcScene::UpdateCallback callback = nullptr;
};

using Slots = std::vector<std::unique_ptr<ObjectToUpdateInfo>>;

// Registrations grouped by file list, in the order the lists first came.
struct Registry {
    std::vector<std::pair<AbcFileList, Slots>> lists;
    // Maps a file list to its position in lists, so the two must change together; removing a list
    // shifts the positions after it.
    CoreHashTable<AbcFileList, size_t> index;
    bool empty() const { return lists.empty(); }
};

// Guards the registry, the in-flight list and the slots of the batches in it. It is not recursive,
// so nothing that could destroy or register an object on the same thread may run while it is held.
std::mutex s_list_lock;
Registry s_registry;
// The batches update_objects is processing (a modal question may run
// another); the destroy handler clears their slots too.
std::vector<Registry*> s_in_flight;

CoreArray<double> zero_range() { return CoreArray<double>{0.0, 0.0}; }

// First and last sample times. Five samples at 24 per second starting at 0 give 0 and 4/24, about
// 0.167. A single sample gives 0 and 0 even when its own time is not 0, since nothing moves.
CoreArray<double> range_of(const Abc::TimeSamplingPtr& sampling, const size_t& count)
{
    if (count < 2 || !sampling) return zero_range();
    return CoreArray<double>{sampling->getSampleTime(0), sampling->getSampleTime(static_cast<Abc::index_t>(count - 1))};
}

// Caps instead of wrapping, so a huge count cannot come out as a small one.
unsigned int as_count(const size_t& count) { return count > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned int>(count); }

void read_transform(const Abc::IObject& object, const AbcItem::PivotMode& mode, AbcObjectUpdateData& data)
{
    const G::IXform xform(object);
    // Returning here leaves the pivot data and the animation fields as the caller set them.
    if (!xform.valid()) return;
    const G::IXformSchema& schema = xform.getSchema();
    const Abc::TimeSamplingPtr sampling = schema.getTimeSampling();
    const double t0 = sampling ? sampling->getSampleTime(0) : 0.0;
    if (mode == AbcItem::PIVOT_MODE_MATRIX) {
        data.pivot_data.m_use_matrix = true;
        data.pivot_data.m_matrix =
            AbcInternal::convert_matrix_to_array(AbcInternal::get_xform_matrix(schema, t0, nullptr));
    } else {
        data.pivot_data = AbcInternal::get_xform_transform(schema, t0);
    }
    // A constant transform counts as one frame, which keeps it apart from the 0 frames of an
    // object with no transform read at all.
    if (schema.isConstant()) {
        data.anim_frame_count = 1;
        data.anim_range = zero_range();
    } else {
        const size_t count = schema.getNumSamples();
        data.anim_frame_count = as_count(count);
        data.anim_range = range_of(sampling, count);
    }
}

// The flags choose where count and sampling come from: the schema itself or its positions
// property. With own_count false, a mesh with ten schema samples but one position sample counts as
// one frame and gets a zero range.
template <class SCHEMA_OBJECT>
void read_positions_kind(SCHEMA_OBJECT& object, AbcObjectUpdateData& data, const bool& own_count,
                         const bool& own_sampling)
{
    const auto& schema = object.getSchema();
    const Abc::IV3fArrayProperty positions = schema.getPositionsProperty();
    const size_t count = own_count ? schema.getNumSamples() : (positions.valid() ? positions.getNumSamples() : 0);
    // Alembic numbers constant topology 0, homogeneous 1 and heterogeneous 2; the points branch of
    // read_object sets its values by hand on the same scale.
    data.deformation_type = static_cast<int>(schema.getTopologyVariance());
    data.deform_frame_count = as_count(count);
    data.deform_range =
        range_of(own_sampling ? schema.getTimeSampling() : (positions.valid() ? positions.getTimeSampling() : nullptr),
                 count);
}

// Reads one object; false for a schema that is not read.
bool read_object(Abc::IObject& object, const AbcItem::PivotMode& mode, AbcObjectUpdateData& data)
{
    const Abc::MetaData& meta = object.getMetaData();
    bool shape = true;
    if (G::IPoints::matches(meta)) {
        G::IPoints points(object);
        data.data_hash_key = AbcInputArchiveManager::get_point_data_hash_key(&points, 0.0);
        const G::IPointsSchema& schema = points.getSchema();
        const Abc::IV3fArrayProperty positions = schema.getPositionsProperty();
        const auto ids = schema.getIdsProperty();
        // Positions and ids can be sampled differently, so the longer one decides: 1 position
        // sample with 10 id samples makes 10 frames.
        const size_t count =
            std::max(positions.valid() ? positions.getNumSamples() : 0, ids.valid() ? ids.getNumSamples() : 0);
        data.deform_frame_count = as_count(count);
        if (count < 2) {
            data.deformation_type = 0;
            data.deform_range = zero_range();
        } else {
            data.deform_range = range_of(schema.getTimeSampling(), count);
            // Changing ids mean that points may appear or vanish, the counterpart of a changing
            // topology; with constant or absent ids just the values move.
            data.deformation_type = ids.valid() && !ids.isConstant() ? 2 : 1;
        }
    } else if (G::ICurves::matches(meta)) {
        G::ICurves curves(object);
        data.data_hash_key = AbcInputArchiveManager::get_curve_data_hash_key(&curves, 0.0);
        read_positions_kind(curves, data, false, false);
    } else if (G::IPolyMesh::matches(meta)) {
        G::IPolyMesh mesh(object);
        data.data_hash_key = AbcInputArchiveManager::get_mesh_data_hash_key(&mesh, 0.0);
        read_positions_kind(mesh, data, false, true);
    } else if (G::ISubD::matches(meta)) {
        G::ISubD subd(object);
        data.data_hash_key = AbcInputArchiveManager::get_subd_mesh_data_hash_key(&subd, 0.0);
        read_positions_kind(subd, data, true, true);
    } else if (G::ICamera::matches(meta)) {
        const G::ICamera camera(object);
        const size_t count = camera.getSchema().getNumSamples();
        data.deform_frame_count = as_count(count);
        data.deform_range = range_of(camera.getSchema().getTimeSampling(), count);
    } else if (G::IXform::matches(meta)) {
        read_transform(object, mode, data);
        // A transform has already filled in its own pivot, which reading its parent below would
        // overwrite.
        shape = false;
    } else {
        return false;
    }
    if (shape) {
        // The transform above, unless the object sits directly under the top.
        const Abc::IObject parent = object.getParent();
        if (parent.valid() && parent.getParent().valid()) read_transform(parent, mode, data);
    }
    return true;
}

CoreString joined(const AbcFileList& files) { return files.to_string(); }

// Elapsed time comes in milliseconds: 1500 becomes 1.5.
double seconds_of(const SysTimer& timer) { return static_cast<double>(timer.get_elapsed_time()) * 0.001; }

// What the processing of one slot needs, copied under the lock.
struct SlotCopy {
    OfObject* object = nullptr;
    AbcScene::UpdateCallback callback = nullptr;
    bool put_asleep = false;
    CoreString name;
};

// The slot still holds its record (not cleared by a destruction meanwhile).
bool copy_slot(const Slots& slots, const size_t& j, SlotCopy& out)
{
    std::lock_guard<std::mutex> guard(s_list_lock);
    // The index stays valid without the lock being held between calls, because the destroy handler
    // empties slots of a batch in place and does not remove them.
    const ObjectToUpdateInfo* record = slots[j].get();
    if (!record) return false;
    out.object = record->object;
    out.callback = record->callback;
    out.put_asleep = record->put_asleep;
    out.name = record->object_name;
    return true;
}

} // namespace

void AbcScene::add_object_for_update(const AbcFileList& files, CoreString object_name,
                                     const CoreArray<long long>& modification_times, OfObject* object,
                                     UpdateCallback callback, const bool& resync_silently, const bool& put_asleep)
{
    // A null object is ignored; below, its factory and application are both needed.
    if (!object) return;
    auto record = std::make_unique<ObjectToUpdateInfo>();
    record->files = files;
    record->object_name = std::move(object_name);
    record->modification_times = modification_times;
    record->resync_silently = resync_silently;
    record->put_asleep = put_asleep;
    record->object = object;
    record->callback = callback;
    bool arm = false;
    {
        std::lock_guard<std::mutex> guard(s_list_lock);
        // A connection made again is the one there: each factory gets one.
        EventObject::connect(object->get_factory(), "EVT_ID_OF_OBJECT_DESTROY", &AbcScene::on_object_destroyed,
                             nullptr);
        const size_t* found = s_registry.index.get(files);
        if (found) {
            s_registry.lists[*found].second.push_back(std::move(record));
        } else {
            // Set before the list is appended, so the current size is the new list's position:
            // with two lists present it gets 2.
            s_registry.index.set(files, s_registry.lists.size());
            s_registry.lists.emplace_back(files, Slots());
            s_registry.lists.back().second.push_back(std::move(record));
        }
        // True while a single list is registered, so further objects of that first list arm again.
        // A timer run that finds the registry empty returns at once.
        arm = s_registry.lists.size() == 1;
    }
    // Armed outside the lock: the host's timer code is not ours to hold it through.
    if (arm) object->get_application().add_timer(0, &AbcScene::update_objects, nullptr, true);
}

void AbcScene::update_objects(void*)
{
    // The batch leaves the registry: what registers meanwhile fills a fresh
    // one (and arms its own timer), and the lock is not held through the
    // question, the reading or the callbacks.
    Registry batch;
    // Positions in batch.lists, which keeps its size and order until the end of the call.
    std::vector<size_t> to_resync;
    bool all_silent = true;
    OfApp* app = nullptr;
    {
        std::lock_guard<std::mutex> guard(s_list_lock);
        if (s_registry.empty()) return;
        batch.lists = std::move(s_registry.lists);
        // Clears the index as well, whose positions would otherwise point into lists that have
        // moved to the batch.
        s_registry = Registry();
        // The address of a local is published here, so no return may come before it is erased
        // again at the end.
        s_in_flight.push_back(&batch);
        for (size_t i = 0; i < batch.lists.size(); ++i) {
            AbcFileList& files = batch.lists[i].first;
            Slots& slots = batch.lists[i].second;
            // Records of an invalid file list are dropped without a callback.
            if (!files.is_valid()) {
                for (std::unique_ptr<ObjectToUpdateInfo>& slot : slots) slot.reset();
                continue;
            }
            bool changed = false;
            for (std::unique_ptr<ObjectToUpdateInfo>& slot : slots) {
                if (!slot) continue;
                if (!app) app = &slot->object->get_application();
                if (files.modification_times_equal_to(slot->modification_times)) {
                    slot.reset();
                    continue;
                }
                // One object that is not silent makes the question cover the whole batch, the
                // silent ones included; any answer but yes then drops them all.
                if (!slot->resync_silently) all_silent = false;
                changed = true;
            }
            if (changed) to_resync.push_back(i);
        }
    }

    if (!to_resync.empty() && app) {
        bool yes = all_silent;
        if (!all_silent) {
            CoreString text = "The following Alembic file list(s) need to be resynced:\n\n";
            for (const size_t& i : to_resync) {
                text += "- ";
                text += joined(batch.lists[i].first);
                text += "\n";
            }
            text += "\nWould you like to resync them?";
            yes = app->message_box(text, "Alembic Resync", AppDialog::yes(), 16) == AppDialog::yes();
        }
        if (yes) {
            SysTimer timer;
            for (const size_t& i : to_resync) {
                const AbcFileList& files = batch.lists[i].first;
                const Slots& slots = batch.lists[i].second;
                AppProgressBar* bar =
                    app->create_progress_bar("Syncing Alembic file(s) '" + joined(files) + "'", true, false);
                // Emptied slots are counted too, so that names, modes, data and slots share the
                // index j.
                const size_t n = slots.size();
                CoreArray<AbcObjectUpdateData> data(static_cast<unsigned int>(n), AbcObjectUpdateData());
                CoreArray<CoreString> names(static_cast<unsigned int>(n), CoreString());
                CoreArray<AbcItem::PivotMode> modes(static_cast<unsigned int>(n), AbcItem::PIVOT_MODE_MATRIX);
                for (size_t j = 0; j < n; ++j) {
                    SlotCopy slot;
                    // A slot emptied meanwhile keeps its empty name, which get_objects_data takes
                    // as a record to leave out.
                    if (!copy_slot(slots, j, slot)) continue;
                    names[j] = slot.name;
                    if (const OfAttr* mode = slot.object->attribute_exists("pivot_mode"))
                        modes[j] = static_cast<AbcItem::PivotMode>(mode->get_long(0, OfAttr::VALUE_PAGE_LIVE));
                    if (slot.put_asleep) slot.object->asleep();
                }
                // The three tasks of a file list weigh 0.8 for reading, 0.1 for callbacks and 0.1
                // for waking, 1.0 together.
                if (bar) bar->begin_task(CoreString(), 0.8f, false);
                get_objects_data(files, names, modes, data, bar);
                if (bar) {
                    bar->end_task();
                    bar->begin_task(CoreString(), 0.1f, false);
                    bar->set_step_count(static_cast<unsigned int>(n));
                }
                for (size_t j = 0; j < n; ++j) {
                    SlotCopy slot;
                    // Copied afresh, since the object may have been destroyed during the reading
                    // or by an earlier callback. The callback also runs for an object that failed
                    // to load, so it has to check is_loaded, and its data lasts just for this file
                    // list.
                    if (copy_slot(slots, j, slot) && slot.callback) slot.callback(slot.object, &data[j]);
                    if (bar) bar->step(static_cast<unsigned int>(j + 1));
                }
                if (bar) {
                    bar->end_task();
                    bar->begin_task(CoreString(), 0.1f, false);
                    bar->set_step_count(static_cast<unsigned int>(n));
                }
                // A loop of its own, so that no object of this list wakes before the callbacks of
                // the list are done.
                for (size_t j = 0; j < n; ++j) {
                    SlotCopy slot;
                    if (copy_slot(slots, j, slot) && slot.put_asleep) slot.object->awake(false);
                    if (bar) bar->step(static_cast<unsigned int>(j + 1));
                }
                if (bar) {
                    bar->end_task();
                    bar->finish();
                    bar->destroy();
                }
            }
            if (!all_silent) CORE_LOG_INFO("Alembic file(s) resynced in : " << seconds_of(timer) << " s.\n");
        }
    }

    std::lock_guard<std::mutex> guard(s_list_lock);
    // Found by address and not taken from the back, as another run may have added its own batch.
    // Erasing and clearing share one lock, so the destroy handler does not meet a half-cleared
    // batch.
    for (size_t k = 0; k < s_in_flight.size(); ++k)
        if (s_in_flight[k] == &batch) {
            s_in_flight.erase(s_in_flight.begin() + static_cast<std::ptrdiff_t>(k));
            break;
        }
    batch.lists.clear();
}

// Fills data[i] for object_names[i], reading its transform as pivot_modes[i] asks. When the counts
// differ or the archive cannot be had, the records are left as they came in, so callers should
// pass fresh ones with is_loaded false.
void AbcScene::get_objects_data(const AbcFileList& files, const CoreArray<CoreString>& object_names,
                                const CoreArray<AbcItem::PivotMode>& pivot_modes, CoreArray<AbcObjectUpdateData>& data,
                                AppProgressBar* bar)
{
    const unsigned int count = object_names.get_count();
    if (pivot_modes.get_count() != count || data.get_count() != count) {
        CORE_LOG_ERROR("AbcScene::get_objects_data: " << count << " object names, " << pivot_modes.get_count()
                                                       << " pivot modes and " << data.get_count()
                                                       << " records differ in count.\n");
        return;
    }
    std::unique_ptr<AbcInputArchiveHandle> handle(AbcInput::get_archive(files));
    if (!handle) return;
    const std::shared_ptr<const Abc::IArchive> archive = AbcInternal::acquire_archive(*handle);
    if (!archive) {
        // An acquired handle must be released on each way out, here and at the end; the unique_ptr
        // does not replace that call.
        AbcInput::release_archive(handle.get());
        return;
    }
    handle->lock();
    CoreHashTable<CoreString, Abc::IObject> objects;
    // One walk of the archive serves all the names, instead of a search of the tree for each
    // object.
    AbcInputArchiveManager::build_file_object_list(archive->getTop(), objects, bar);
    if (bar) {
        // The walk above reports to the same bar, so it starts over for the records.
        bar->set_value(0.0f);
        bar->set_step_count(count);
    }
    SysFileList list(files);
    const CoreArray<long long> times = list.get_modification_times();
    for (unsigned int i = 0; i < count; ++i) {
        AbcObjectUpdateData& record = data[i];
        record.is_loaded = false;
        if (!object_names[i].is_empty()) {
            // Set even when the archive has no object of that name, so the record still tells
            // which state of the files was looked at.
            record.modification_times = times;
            record.anim_frame_count = 0;
            record.deform_frame_count = 0;
            record.data_hash_key = CoreString();
            record.anim_range = zero_range();
            record.deform_range = zero_range();
            Abc::IObject* found = objects.get(object_names[i]);
            if (found && found->valid()) {
                // Damaged data reads as an object not loaded.
                try {
                    record.is_loaded = read_object(*found, pivot_modes[i], record);
                    // Read for an object of an unsupported schema too, which then has a properties
                    // key while is_loaded stays false.
                    record.properties_hash_key = AbcInputArchiveManager::get_object_full_data_hash_key(found, 0.0);
                } catch (const std::exception&) {
                    record.is_loaded = false;
                }
            }
        }
        if (bar) bar->step(i + 1);
    }
    handle->unlock();
    AbcInput::release_archive(handle.get());
}

void AbcScene::on_object_destroyed(OfObjectFactory& factory, const CoreString&, void*)
{
    OfObject* object = factory.get_last_event_object();
    if (!object || !object->is_kindof(CoreString("ModuleSceneItem"))) return;
    std::lock_guard<std::mutex> guard(s_list_lock);
    std::vector<size_t> emptied;
    for (size_t i = 0; i < s_registry.lists.size(); ++i) {
        Slots& slots = s_registry.lists[i].second;
        for (size_t j = 0; j < slots.size();) {
            if (slots[j] && slots[j]->object == object) {
                // The last record fills the gap and j stays put, because the moved record has to
                // be checked as well: A, X, B, C without X becomes A, C, B. The scan goes on after
                // a hit, as an object can be registered more than once.
                slots[j] = std::move(slots.back());
                slots.pop_back();
            } else {
                ++j;
            }
        }
        if (slots.empty()) emptied.push_back(i);
    }
    if (!emptied.empty()) {
        // Rebuilt without the emptied lists, the order of the others kept.
        Registry kept;
        // The emptied positions were collected in ascending order, so one cursor is enough. With
        // list 1 of 0 to 3 emptied, lists 2 and 3 move to 1 and 2, and the new index is built from
        // those positions.
        for (size_t i = 0, e = 0; i < s_registry.lists.size(); ++i) {
            if (e < emptied.size() && emptied[e] == i) {
                ++e;
                continue;
            }
            kept.index.set(s_registry.lists[i].first, kept.lists.size());
            kept.lists.push_back(std::move(s_registry.lists[i]));
        }
        s_registry = std::move(kept);
    }
    // A batch in flight never calls back or wakes a destroyed object.
    for (Registry* batch : s_in_flight)
        for (auto& entry : batch->lists)
            for (std::unique_ptr<ObjectToUpdateInfo>& slot : entry.second)
                if (slot && slot->object == object) slot.reset();
}
