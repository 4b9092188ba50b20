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

CORE_IMPLEMENT_CLASS(BuildGeometryTask, SysThreadTask)

// ---- Keys ----------------------------------------------------------------------------------------

GeometryPackKey::GeometryPackKey(const int16_t& id)
{
    m_prefix += id;
    m_prefix += ":";
}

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

namespace {
const OfAttr* attr_of(const OfObject& object, const char* name) { return object.attribute_exists(name); }
}

GeometryPackKey& GeometryPackKey::add_bool(const OfObject& object, const char* name)
{
    const OfAttr* attr = attr_of(object, name);
    return add(name, attr ? attr->get_bool(0, OfAttr::VALUE_PAGE_LIVE) : false);
}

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
    std::lock_guard<std::mutex> lock(*common.output_lock);
    common.output->set_geometry(item, common.index);
}

void BuildGeometryTask::run(const unsigned int& thread_index)
{
    ResourceBundleItem* item = m_common.manager->add_item(m_common.key, nullptr);
    if (!item->get_data()) {
        item->lock(SysThreadLockBase::DURATION_MEDIUM);
        if (!item->get_data()) {
            if (ResourceData* piece = build(thread_index)) item->set_data(piece);
        }
        item->unlock();
    }
    store(m_common, item);
    if (m_common.progress) m_common.progress->step(m_common.index + 1);
}

// ---- The build loop ------------------------------------------------------------------------------

GeometryObjectBundle* geometry_pack_build_pieces(OfObject& object, const GeometryObjectBundle* input,
                                                 const CoreString& title, const GeometryPackKey& key,
                                                 const GeometryPackPieceBuilder& builder)
{
    ModuleObject* module = object.get_module();
    ResourceBundleManager* manager =
        module ? dynamic_cast<ResourceBundleManager*>(module->get_resource(ModuleSceneObject::RESOURCE_ID_LITE_MANAGER))
               : nullptr;
    if (!manager || !input) return nullptr;

    AppBase& app = object.get_application();
    AppProgressBar* progress = app.create_progress_bar(title + object.get_full_name() + "'", true, false);
    const unsigned int count = input->get_geometry_count();
    std::unique_ptr<GeometryObjectBundle> output = std::make_unique<GeometryObjectBundle>(manager);
    output->init_arrays(count);
    if (progress) {
        progress->detach_from_main_thread();
        progress->set_step_count(count);
    }
    std::mutex output_lock;
    {
        SysThreadTaskManager tasks(&app.get_thread_manager());
        for (unsigned int i = 0; i < count; ++i) {
            // An entry without geometry has no key to derive from: it stays empty.
            const GeometryObject* source = input->get_geometries()[i];
            if (!source) continue;
            BuildGeometryTask::Common common;
            common.manager = manager;
            common.index = i;
            common.source = source;
            common.output = output.get();
            common.progress = progress;
            common.output_lock = &output_lock;
            const CoreString& source_key = input->get_geometry_hash_key(i);
            if (!builder.transforms(*input, i)) {
                BuildGeometryTask::store(common, manager->get_item(source_key));
                if (progress) progress->step(i + 1);
                continue;
            }
            common.key = key.make(source_key);
            if (ResourceBundleItem* found = manager->get_item(common.key)) {
                if (found->get_data()) {
                    BuildGeometryTask::store(common, found);
                    if (progress) progress->step(i + 1);
                    continue;
                }
                // A piece whose build was abandoned: built again.
                manager->release_item(common.key);
            }
            std::unique_ptr<BuildGeometryTask> task = builder.create_task(common);
            if (task) tasks.add_task(*task.release(), true, true);
        }
        tasks.wait_until_completed();
    }
    if (progress) {
        progress->finish();
        progress->destroy();
    }
    return output.release();
}
