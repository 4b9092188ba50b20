#include <algorithm>
#include <exception>
#include <string>
#include <unordered_map>

#include "qd_alembic_io/abc_input_archive_handle.h"
#include "qd_alembic_io/abc_internal.h"
#include "qd_alembic_scene/abc_import.h"
#include "qd_alembic_scene/private/abc_prefetch.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_log.h"
#include "qd_base/core_name_server.h"
#include "qd_of/of_app.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;

// [first, last] sample time of the sampling over count samples; [0, 0]
// below two samples or without a sampling.
CoreArray<double> time_range(const Abc::TimeSamplingPtr& sampling, const size_t& count)
{
    if (count < 2 || !sampling) return CoreArray<double>{0.0, 0.0};
    return CoreArray<double>{sampling->getSampleTime(0), sampling->getSampleTime(static_cast<Abc::index_t>(count - 1))};
}

uint32_t at_least_one(const size_t& count)
{
    return count <= 1 ? 1u : static_cast<uint32_t>(std::min<size_t>(count, 0xFFFFFFFFu));
}

uint32_t as_count(const size_t& count) { return static_cast<uint32_t>(std::min<size_t>(count, 0xFFFFFFFFu)); }

// The sampling of the positions, or the archive's default one when the
// schema has no positions property.
template <class SCHEMA>
Abc::TimeSamplingPtr positions_sampling(const Abc::IObject& object, const SCHEMA& schema)
{
    const Abc::IV3fArrayProperty positions = schema.getPositionsProperty();
    if (positions.valid()) return positions.getTimeSampling();
    return object.getArchive().getTimeSampling(0);
}

std::unique_ptr<AbcItem> make_locator(const Abc::IObject& child, const double&, const AbcItem::PivotMode& pivot_mode)
{
    auto item = std::make_unique<AbcLocator>();
    const G::IXform xform(child);
    const G::IXformSchema& schema = xform.getSchema();
    const size_t count = schema.getNumSamples();
    const bool constant = schema.isConstant();
    item->m_sample_count = constant ? 1u : as_count(count);
    item->m_anim_range = constant ? CoreArray<double>{0.0, 0.0} : time_range(schema.getTimeSampling(), count);
    if (count == 0) return item;
    const Abc::TimeSamplingPtr sampling = schema.getTimeSampling();
    const double first = sampling ? sampling->getSampleTime(0) : 0.0;
    if (pivot_mode != AbcItem::PIVOT_MODE_MATRIX) {
        item->m_pivot_data = AbcInternal::get_xform_transform(schema, first);
    } else {
        const AbcInternal::XformAtTime at = AbcInternal::get_xform_at_time(schema, first);
        item->m_pivot_data.m_use_matrix = true;
        // Written over the identity the item holds: no second array.
        const RUzuzMatrix4x4<double> matrix = AbcInternal::get_xform_matrix(at, nullptr);
        CoreArray<double>& values = item->m_pivot_data.m_matrix;
        if (values.get_count() != 16) values.set_count(16);
        for (unsigned int r = 0; r < 4; ++r)
            for (unsigned int c = 0; c < 4; ++c) values[4 * r + c] = matrix[r][c];
        // The inherit flag travels with the matrix to the object: that of the
        // sample nearest to the first time, the one read above when it is
        // the only one.
        item->m_pivot_data.m_inherits = count == 1 && at.sampled
                                            ? at.inherits_a
                                            : schema.getValue(Abc::ISampleSelector(first)).getInheritsXforms();
    }
    return item;
}

std::unique_ptr<AbcItem> make_polymesh(const Abc::IObject& child, const double& time)
{
    auto item = std::make_unique<AbcMesh>();
    const G::IPolyMesh mesh(child);
    const G::IPolyMeshSchema& schema = mesh.getSchema();
    item->m_subdivision = false;
    item->read_keys(schema, time);
    const Abc::IV3fArrayProperty positions = schema.getPositionsProperty();
    const size_t count = positions.valid() ? positions.getNumSamples() : 0;
    item->m_sample_count = at_least_one(count);
    item->m_deform_range = time_range(positions_sampling(child, schema), count);
    item->m_deformation_type = static_cast<int32_t>(schema.getTopologyVariance());
    return item;
}

std::unique_ptr<AbcItem> make_subd(const Abc::IObject& child, const double& time)
{
    auto item = std::make_unique<AbcMesh>();
    const G::ISubD subd(child);
    const G::ISubDSchema& schema = subd.getSchema();
    item->m_subdivision = true;
    item->read_keys(schema, time);
    const size_t count = schema.getNumSamples();
    item->m_sample_count = at_least_one(count);
    item->m_deform_range = time_range(positions_sampling(child, schema), count);
    item->m_deformation_type = static_cast<int32_t>(schema.getTopologyVariance());
    return item;
}

std::unique_ptr<AbcItem> make_curves(const Abc::IObject& child, const double& time)
{
    auto item = std::make_unique<AbcCurve>();
    const G::ICurves curves(child);
    const G::ICurvesSchema& schema = curves.getSchema();
    item->read_keys(schema, time);
    const Abc::IV3fArrayProperty positions = schema.getPositionsProperty();
    const size_t count = positions.valid() ? positions.getNumSamples() : 0;
    item->m_sample_count = at_least_one(count);
    item->m_deform_range = count < 2 ? CoreArray<double>{0.0, 0.0} : time_range(positions.getTimeSampling(), count);
    item->m_deformation_type = static_cast<int32_t>(schema.getTopologyVariance());
    return item;
}

std::unique_ptr<AbcItem> make_points(const Abc::IObject& child, const double& time)
{
    auto item = std::make_unique<AbcPointCloud>();
    const G::IPoints points(child);
    const G::IPointsSchema& schema = points.getSchema();
    item->read_keys(schema, &time);
    const Abc::IV3fArrayProperty positions = schema.getPositionsProperty();
    const auto ids = schema.getIdsProperty();
    const size_t count = std::max(ids.valid() ? ids.getNumSamples() : 0, positions.valid() ? positions.getNumSamples() : 0);
    item->m_sample_count = as_count(count);
    item->m_deform_range = time_range(positions_sampling(child, schema), count);
    item->m_deformation_type = count < 2 ? 0 : (ids.valid() && !ids.isConstant() ? 2 : 1);
    return item;
}

std::unique_ptr<AbcItem> make_camera(const Abc::IObject& child)
{
    auto item = std::make_unique<AbcCamera>();
    const G::ICamera camera(child);
    item->m_camera_schema = std::make_unique<G::ICameraSchema>(camera.getSchema());
    const size_t count = item->m_camera_schema->getNumSamples();
    item->m_sample_count = as_count(count);
    item->m_deform_range = time_range(item->m_camera_schema->getTimeSampling(), count);
    return item;
}

// The item of the first schema the child matches, null for none.
std::unique_ptr<AbcItem> make_item(const Abc::IObject& child, const double& time, const AbcItem::PivotMode& pivot_mode)
{
    const Abc::MetaData& meta = child.getMetaData();
    if (G::IXform::matches(meta)) return make_locator(child, time, pivot_mode);
    if (G::IPolyMesh::matches(meta)) return make_polymesh(child, time);
    if (G::ISubD::matches(meta)) return make_subd(child, time);
    if (G::ICurves::matches(meta)) return make_curves(child, time);
    if (G::IPoints::matches(meta)) return make_points(child, time);
    if (G::ICamera::matches(meta)) return make_camera(child);
    return nullptr;
}

bool is_shape(const AbcItem::Type& type) { return type >= AbcItem::TYPE_MESH && type <= AbcItem::TYPE_CAMERA; }

// Null for a type without a class.
const CoreString* class_of(const AbcItem::Type& type)
{
    static const CoreString s_xform("AbcXform"), s_mesh("GeometryAbcMesh"), s_fur("GeometryAbcFur"),
        s_points("GeometryAbcPointCloud"), s_camera("CameraAlembic");
    switch (type) {
    case AbcItem::TYPE_LOCATOR: return &s_xform;
    case AbcItem::TYPE_MESH: return &s_mesh;
    case AbcItem::TYPE_CURVE: return &s_fur;
    case AbcItem::TYPE_POINT_CLOUD: return &s_points;
    case AbcItem::TYPE_CAMERA: return &s_camera;
    }
    return nullptr;
}

// The shape takes its transform parent's object slot, transform data and
// place in the tree. Only transforms are merged: a shape below another
// shape or a camera keeps that parent, which has its own object.
void merge_into_parent(AbcItem& shape, const AbcItem::Type& pivot_type)
{
    AbcItem* parent = shape.m_parent;
    if (!parent || parent->m_type != AbcItem::TYPE_LOCATOR) return;
    AbcLocator& locator = static_cast<AbcLocator&>(*parent);
    locator.m_object = shape.m_object;
    if (pivot_type == AbcItem::TYPE_CAMERA) static_cast<AbcCamera&>(shape).m_parent_pivot = &locator.m_pivot_data;
    else static_cast<AbcGeometry&>(shape).m_parent_pivot = &locator.m_pivot_data;
    shape.m_anim_range = locator.m_anim_range;
    shape.m_parent = locator.m_parent;
}

} // namespace

namespace {

// Thrown out of a walk that meets more objects than its archive holds.
struct WalkPastLimit {
    std::string path;
};

// Thrown out of a walk that meets an object it cannot read: where, and the
// reader's own words.
struct WalkUnreadable {
    std::string path;
    std::string message;
};

// The reason an object's error log gives last (the log is made of
// "<context>\nERROR: EXCEPTION:\n<what>\n" records); the whole log without one.
std::string reader_reason(const std::string& log)
{
    const size_t end = log.find_last_not_of('\n');
    if (end == std::string::npos) return "it cannot be read";
    const size_t line = log.rfind('\n', end);
    const size_t start = line == std::string::npos ? 0 : line + 1;
    return log.substr(start, end + 1 - start);
}

// One walk: what every level reads, the objects visited so far and their
// bound, and what is known of the expansions met.
struct Walk {
    AbcInputArchiveHandle& handle;
    AbcItemList& items;
    const double& time;
    const AbcItem::PivotMode& pivot_mode;
    AppProgressBar* bar;
    unsigned int& counter;
    uint64_t limit;
    // Per object of the file (the full name it reads), whether its
    // descendants read through an instance make an object.
    std::unordered_map<std::string, bool> makes_objects;
};

void visit(Walk& walk, const Abc::IObject& object)
{
    if (++walk.counter > walk.limit) throw WalkPastLimit{object.getFullName()};
    if (!object.valid()) throw WalkUnreadable{object.getFullName(), reader_reason(object.getErrorLog())};
}

// The child of object at i, resolved as an instance; throws what the reader
// could not read.
Abc::IObject read_child(const Abc::IObject& object, const size_t& i)
{
    const auto where = [&object, &i] {
        return object.getFullName() + (object.getFullName() == "/" ? "" : "/") + "#" + std::to_string(i);
    };
    Abc::IObject child;
    try {
        const Abc::ObjectHeader* header = object.getChildHeader(i);
        if (!header) throw WalkUnreadable{where(), "its header cannot be read"};
        child = Abc::IObject(object, *header);
        if (child.valid()) child.initInstance();
        if (!child.valid()) throw WalkUnreadable{header->getFullName(), reader_reason(child.getErrorLog())};
    } catch (const WalkUnreadable&) {
        throw;
    } catch (const std::exception& e) {
        throw WalkUnreadable{where(), e.what()};
    }
    return child;
}

size_t child_count(const Abc::IObject& object)
{
    try {
        return object.getNumChildren();
    } catch (const std::exception& e) {
        throw WalkUnreadable{object.getFullName(), e.what()};
    }
}

bool has_item_schema(const Abc::MetaData& meta)
{
    return G::IXform::matches(meta) || G::IPolyMesh::matches(meta) || G::ISubD::matches(meta) ||
           G::ICurves::matches(meta) || G::IPoints::matches(meta) || G::ICamera::matches(meta);
}

// Whether the walk below object (an instance root or an object read through
// one) makes an object when instance roots are not made: one that is no
// instance root and has a schema, at any depth. Known once per object of the
// file, whatever instance reads it.
bool makes_objects(Walk& walk, const Abc::IObject& object)
{
    const std::string source = object.instanceSourcePath();
    if (const auto known = walk.makes_objects.find(source); known != walk.makes_objects.end()) return known->second;
    bool makes = false;
    const size_t count = child_count(object);
    for (size_t i = 0; i < count && !makes; ++i) {
        const Abc::IObject child = read_child(object, i);
        visit(walk, child);
        makes = (!child.isInstanceRoot() && has_item_schema(child.getMetaData())) || makes_objects(walk, child);
    }
    walk.makes_objects[source] = makes;
    return makes;
}

void collect_items(Walk& walk, const Abc::IObject& object, AbcItem* item)
{
    if (item) item->m_to_create = true;
    visit(walk, object);
    const size_t count = child_count(object);
    for (size_t i = 0; i < count; ++i) {
        if (walk.bar) walk.bar->step(walk.counter);
        // The archive library reports damaged data by throwing or in the
        // object's error log: either refuses the file, which loads whole or
        // not at all.
        Abc::IObject child = read_child(object, i);
        std::unique_ptr<AbcItem> made;
        try {
            made = make_item(child, walk.time, walk.pivot_mode);
            if (made) {
                made->m_shared_file_list = &walk.handle.get_filenames();
                made->m_full_name = child.getFullName().c_str();
                made->m_name = child.getName().c_str();
                made->m_is_instance = child.isInstanceRoot();
                // Only an instance names the source it is made from.
                if (made->m_is_instance) made->m_instance_source = child.instanceSourcePath().c_str();
                made->m_visibility = AbcVisibilityHeader(&child);
            }
        } catch (const std::exception& e) {
            throw WalkUnreadable{child.getFullName(), e.what()};
        }
        AbcItem* next = made.get();
        if (made) {
            // A transform over shapes gets no object of its own; another
            // parent keeps its object and the shape goes below it.
            if (is_shape(made->m_type) && item && item->m_type == AbcItem::TYPE_LOCATOR) {
                item->m_to_create = false;
                made->m_anim_frame_count = item->m_sample_count;
            }
            made->m_parent = item;
            if (item) made->m_visibility.inherit_parent_visibility_header(item->m_visibility);
            walk.items.push_back(std::move(made));
        }
        // An instance is read through its source for the objects that are
        // no instances below it, which it makes copies of; an instance whose
        // reading makes none is not read (an instance met there is an
        // instance of its own source, whose objects the file holds where
        // that source is: read again, instances of instances would multiply
        // at every level).
        if (child.isInstanceRoot() && !makes_objects(walk, child)) {
            if (next) next->m_to_create = true;
            visit(walk, child);
            continue;
        }
        collect_items(walk, child, next);
    }
}

} // namespace

void abc_collect_items(AbcInputArchiveHandle& handle, Abc::IObject object, AbcItem* item, AbcItemList& items,
                       const double& time, const AbcItem::PivotMode& pivot_mode, AppProgressBar* bar,
                       unsigned int& counter)
{
    uint64_t limit = 0;
    std::string file;
    try {
        file = object.getArchive().getName();
        limit = std::min<uint64_t>(AbcInternal::get_import_walk_limit(object.getArchive()), 0xFFFFFFFEu);
    } catch (const std::exception& e) {
        counter = 0xFFFFFFFFu;
        CORE_LOG_ERROR("AbcScene import: '" << handle.get_filenames().to_string() << "' refused: " << e.what()
                                            << ".\n");
        return;
    }
    const size_t first = items.size();
    Walk walk{handle, items, time, pivot_mode, bar, counter, limit, {}};
    try {
        collect_items(walk, object, item);
    } catch (const WalkPastLimit& past) {
        // Object groups shared by several parents: the walk would not end.
        items.resize(first);
        counter = static_cast<unsigned int>(limit) + 1;
        CORE_LOG_ERROR("AbcScene import: '" << file.c_str()
                                            << "' refused: the walk from the top met more than "
                                            << static_cast<unsigned long long>(limit) << " objects at '"
                                            << past.path.c_str()
                                            << "' (object groups shared by several parents, or instances of "
                                               "instances).\n");
    } catch (const WalkUnreadable& unreadable) {
        items.resize(first);
        counter = static_cast<unsigned int>(limit) + 1;
        CORE_LOG_ERROR("AbcScene import: '" << file.c_str() << "' refused: the object '" << unreadable.path.c_str()
                                            << "' cannot be read: " << unreadable.message.c_str() << ".\n");
    }
}

void AbcLoad(OfContext& context, const AbcItemList& items, AppProgressBar* bar)
{
    if (bar) bar->set_step_count(static_cast<unsigned int>(items.size()));
    CoreNameServer names;
    names.reserve(items.size());
    // The instances' sources are looked up by full name once all are made;
    // the table is built then, and only for an archive that has instances.
    std::vector<AbcItem*> created;
    created.reserve(items.size());
    std::vector<AbcItem*> instances;
    unsigned int passed = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        AbcItem& item = *items[i];
        // The walk made the items long before: the one two ahead is asked for.
        if (i + 2 < items.size()) abc_prefetch_item(*items[i + 2], sizeof(AbcLocator));
        if (item.m_to_create) {
            if (item.m_is_instance) {
                instances.push_back(&item);
            } else {
                names.make_unique(item.m_name);
                if (item.m_type != AbcItem::TYPE_LOCATOR && !item.m_parent)
                    CORE_LOG_WARNING("AbcScene import: object '" << item.m_full_name
                                                                 << "' does not have a parent Xform.\n");
                const CoreString* cls = class_of(item.m_type);
                if (cls) {
                    item.m_object = context.add_object(item.m_name, *cls, 0, 0);
                    if (is_shape(item.m_type)) merge_into_parent(item, item.m_type);
                    if (item.m_object) {
                        item.m_object->set_state(3);
                        created.push_back(&item);
                    }
                } else {
                    CORE_LOG_ERROR("Invalid AbcItem type (" << static_cast<int>(item.m_type) << ").\n");
                }
            }
        }
        if (bar) bar->step(++passed);
    }

    if (instances.empty() || context.get_factory().get_application().get_alembic_instance_detection() != 1) return;
    CoreHashTable<CoreString, AbcItem*> by_full_name;
    for (AbcItem* item : created) by_full_name.set(item->m_full_name, item);
    std::vector<AbcItem*> not_created;
    for (AbcItem* instance : instances) {
        AbcItem* const* source = by_full_name.get(instance->m_instance_source);
        if (!source) {
            not_created.push_back(instance);
            continue;
        }
        names.make_unique(instance->m_name);
        instance->m_object = context.add_instance(*(*source)->m_object, instance->m_name, 0, 3);
        if (instance->m_parent && (*source)->m_type != AbcItem::TYPE_LOCATOR && is_shape(instance->m_type))
            merge_into_parent(*instance, instance->m_type);
    }
    for (const AbcItem* instance : not_created)
        CORE_LOG_INFO("AbcLoad: Not created instances: " << instance->m_instance_source << "\n");
}
