/*
 * Keeps the items of a bundle in step with the archive they were read from. Each bundle opens its
 * own archive handle from its file list, and copies duplicate the Alembic objects instead of
 * sharing the slots. init sizes the empty slots, then set_item or a placement fills them, handing
 * the scene values to the base class and the object to the slot. Matrices come from the loader
 * when there is one. The task hook is process-wide state, apart from the bundles.
 */
#include "qd_alembic_scene/abc_bundle.h"

#include <atomic>
#include <utility>

#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_scene/private/abc_bundle_load_data.h"

namespace {

std::atomic<AbcSceneBundleIO::TaskHook> s_task_hook{nullptr};
std::atomic<void*> s_task_hook_data{nullptr};

} // namespace

void AbcSceneBundleIO::set_task_hook(TaskHook hook, void* data)
{
    // Data goes in before the hook, so a thread that already sees the new hook also finds the data
    // stored for it.
    s_task_hook_data.store(data);
    s_task_hook.store(hook);
}

void abc_bundle_report_task(const int& kind, const unsigned int& first, const unsigned int& count)
{
    // One load into a local: the pointer tested is the one called, even if another thread changes
    // the hook in between.
    if (AbcSceneBundleIO::TaskHook hook = s_task_hook.load())
        hook(AbcSceneBundleIO::TaskRecord{kind, first, count}, s_task_hook_data.load());
}

void AbcBundleArchiveRelease::operator()(AbcInputArchiveHandle* handle) const
{
    // The release needs a live handle, so the delete comes second.
    AbcInput::release_archive(handle);
    std::default_delete<AbcInputArchiveHandle>()(handle);
}

GeometryAlembicBundle::GeometryAlembicBundle(ResourceBundleManager* manager, const AbcFileList& files)
    : GeometrySceneInfo(manager), m_file_list(files)
{
    open_file_handle();
}

// The base starts without a manager and takes its scene part in copy_from. The archive handle has
// a single owner, so the copy opens another on the same files.
GeometryAlembicBundle::GeometryAlembicBundle(const GeometryAlembicBundle& other)
    : GeometrySceneInfo(nullptr), m_file_list(other.m_file_list)
{
    open_file_handle();
    copy_from(other);
}

GeometryAlembicBundle& GeometryAlembicBundle::operator=(const GeometryAlembicBundle& other)
{
    if (this == &other) return *this;
    GeometrySceneInfo::operator=(other);
    // Must come before the reopening: with an empty new list open_file_handle does nothing, and
    // the old archive would stay attached to a bundle without files.
    release_file_handle();
    m_file_list = other.m_file_list;
    open_file_handle();
    m_matrix_loader = other.m_matrix_loader;
    duplicate_items(other);
    m_kinematic_animation = other.m_kinematic_animation;
    m_deformation_animation = other.m_deformation_animation;
    m_visibility_animation = other.m_visibility_animation;
    return *this;
}

GeometryAlembicBundle::~GeometryAlembicBundle()
{
    // The items' objects were read from the archive, so they go before its handle is given back.
    clear();
    release_file_handle();
}

void GeometryAlembicBundle::open_file_handle()
{
    if (!m_file_list.is_empty()) m_file_handle.reset(AbcInput::get_archive(m_file_list));
}

void GeometryAlembicBundle::release_file_handle()
{
    if (!m_file_handle) return;
    // Resetting alone would delete the handle without giving the archive back.
    AbcInput::release_archive(m_file_handle.get());
    m_file_handle.reset();
}

void GeometryAlembicBundle::duplicate_items(const GeometryAlembicBundle& other)
{
    // The handles come first so that the source's ones are read before any
    // of ours is deleted (self-copies are ruled out by the callers).
    std::vector<Item> items(other.m_items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        // An empty source slot leaves ours at its defaults: no object, no parent key, not a
        // transform.
        if (!other.m_items[i].object) continue;
        // The copied IObject refers to the same underlying object, so the source's transform flag
        // and parent key hold for it unchanged.
        items[i].object = std::make_unique<const Alembic::Abc::IObject>(*other.m_items[i].object);
        items[i].transform = other.m_items[i].transform;
        items[i].parent_key = other.m_items[i].parent_key;
    }
    // The old items die with the local vector. An exception while copying leaves this bundle's
    // items as they were.
    m_items.swap(items);
}

void GeometryAlembicBundle::clear()
{
    m_items.clear();
    m_items.shrink_to_fit();
}

// Unlike assignment, this keeps our own file list and archive handle, even when the source has
// other files.
void GeometryAlembicBundle::copy_from(const GeometryAlembicBundle& other)
{
    if (this == &other) return;
    GeometrySceneInfo::copy_from(other);
    m_matrix_loader = other.m_matrix_loader;
    duplicate_items(other);
    m_kinematic_animation = other.m_kinematic_animation;
    m_deformation_animation = other.m_deformation_animation;
    m_visibility_animation = other.m_visibility_animation;
}

unsigned long long GeometryAlembicBundle::get_memory_size() const
{
    const unsigned long long handle_array = 16 + sizeof(void*) * static_cast<unsigned long long>(m_items.capacity());
    return GeometrySceneInfo::get_memory_size() + sizeof(*this) + handle_array +
           sizeof(void*) * static_cast<unsigned long long>(m_items.size());
}

void GeometryAlembicBundle::init(const unsigned int& geometry_count, const unsigned int& item_count,
                                 const int& animation_mode, const int& visibility_mode)
{
    GeometrySceneInfo::init(geometry_count, item_count, animation_mode, visibility_mode);
    // Without this, resize would keep the objects of an earlier load in the slots that remain.
    clear();
    // Every slot starts empty: set_item fills them one by one.
    m_items.resize(item_count);
}

void GeometryAlembicBundle::set_item(const unsigned int& index, const unsigned int& geometry_index,
                                     const Matrix& matrix, const CoreString& name, const CoreString& kinematic_path,
                                     const Alembic::Abc::IObject* object, const bool& visible)
{
    // Both counts are tested because they can differ: clear() empties the slots but leaves the
    // scene arrays at their size.
    if (index >= get_items_count() || index >= m_items.size()) return;
    GeometrySceneInfo::set_item(index, geometry_index, matrix, name, kinematic_path, visible);
    keep_object(index, object);
}

void GeometryAlembicBundle::set_item(const unsigned int& index, const unsigned int& geometry_index,
                                     const Matrix& matrix, CoreString&& name, CoreString&& kinematic_path,
                                     const Alembic::Abc::IObject* object, const bool& visible)
{
    // Tested before the moves, so a refused call leaves the caller's texts intact.
    if (index >= get_items_count() || index >= m_items.size()) return;
    GeometrySceneInfo::set_item(index, geometry_index, matrix, std::move(name), std::move(kinematic_path), visible);
    keep_object(index, object);
}

// Does the work of set_item for a record whose transform flag and parent key are already known, so
// neither is read from the object again. A refused index leaves the record whole.
void AbcBundleItemPlacement::place(GeometryAlembicBundle& bundle, const unsigned int& index,
                                   const unsigned int& geometry_index, AbcBundleItemData& item)
{
    if (index >= bundle.get_items_count() || index >= bundle.m_items.size()) return;
    // Calls the base directly: the bundle's own set_item would take a raw object and read its
    // metadata and parent.
    bundle.GeometrySceneInfo::set_item(index, geometry_index, item.matrix, std::move(item.full_name),
                                       std::move(item.kinematic_path), item.visible);
    GeometryAlembicBundle::Item& kept = bundle.m_items[index];
    kept.object = std::move(item.object);
    kept.transform = item.transform;
    kept.parent_key = item.parent_key;
}

void GeometryAlembicBundle::keep_object(const unsigned int& index, const Alembic::Abc::IObject* object)
{
    // Deletes the object the slot held before; a null object empties the slot and the next two
    // lines reset what was read of it.
    m_items[index].object.reset(object);
    m_items[index].transform = object && Alembic::AbcGeom::IXform::matches(object->getMetaData());
    // Just the address is kept, as a key to compare; it holds no reference of its own.
    m_items[index].parent_key = object ? object->getParent().getState().get() : nullptr;
}

void GeometryAlembicBundle::get_matrices_at(const double& time, Matrix* matrices) const
{
    // With a loader set, the matrices stored by set_item are not consulted here.
    if (m_matrix_loader) {
        m_matrix_loader->load_matrices(*this, time, matrices);
        return;
    }
    GeometrySceneInfo::get_matrices_at(time, matrices);
}
