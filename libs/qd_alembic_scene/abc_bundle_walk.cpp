// The first phase of a bundle load: one walk of the archive on the calling
// thread, under the archive handle's lock, that keys every geometry object,
// names it, places it and gathers the time ranges of the animations.
#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_io/abc_internal.h"
#include "qd_alembic_scene/abc_bundle.h"
#include "qd_alembic_scene/abc_item.h"
#include "qd_alembic_scene/private/abc_bundle_load_data.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_name_server.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_system/sys_timer.h"

namespace {

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;

struct KnownGeometry {
    int kind = 0;
    CoreString key;
    int variance = 0;
};

struct WalkState {
    AbcInputArchiveHandle* handle = nullptr;
    AbcBundleLoadData data;
    RUzuzVec2<double> kinematic_range{2147483647.0, -2147483648.0};
    RUzuzVec2<double> deformation_range{2147483647.0, -2147483648.0};
    RUzuzVec2<double> visibility_range{2147483647.0, -2147483648.0};
    bool track_visibility = false;
    int animation_mode = 0;
    bool velocities_seen = false;
    unsigned int counter = 0;
    CoreNameServer names;
    // The geometries keyed so far, by the full name of the object they read
    // (an instance reads its source's).
    std::unordered_map<std::string, KnownGeometry> known;
    // The names given, and for taken names met on a search the name that
    // search gave.
    std::unordered_set<std::string> taken;
    std::unordered_map<std::string, std::string> further;
    CoreString subdivision_property;
    double kinematic_time = 0.0;
    double deformation_time = 0.0;
    double topology_time = 0.0;
    int deformation_mode = 0;
    AppProgressBar* bar = nullptr;
};

void grow(RUzuzVec2<double>& range, const Abc::TimeSamplingPtr& sampling, const size_t& count)
{
    if (!sampling || count == 0) return;
    const double first = sampling->getSampleTime(0);
    const double last = sampling->getSampleTime(static_cast<Abc::index_t>(count - 1));
    if (first < range.x) range.x = first;
    if (last > range.y) range.y = last;
}

CoreString with_time(const CoreString& key, const double& time)
{
    CoreString s(key);
    s += ":";
    s += time;
    return s;
}

// The key of a mesh child (kind 1 or 2); the walk's ranges and flags grow.
template <class SCHEMA>
CoreString mesh_key(WalkState& state, const Abc::IObject& child, const SCHEMA& schema, const bool& subdivision,
                    int& variance)
{
    AbcMesh keys;
    keys.read_keys(schema, state.deformation_time);
    CoreString topology = keys.m_base_data_hash_key;
    if (subdivision && !state.subdivision_property.is_empty()) {
        CoreString hash;
        AbcInput::get_property_hash_key(*state.handle, child.getFullName().c_str(), state.subdivision_property,
                                        state.deformation_time, hash);
        if (!hash.is_empty()) {
            topology += ":";
            topology += hash;
        }
    }
    const Abc::IV3fArrayProperty positions = schema.getPositionsProperty();
    if (positions.valid() && positions.getNumSamples() > 1) {
        state.animation_mode = 2;
        grow(state.deformation_range, positions.getTimeSampling(), positions.getNumSamples());
    }
    variance = static_cast<int>(schema.getTopologyVariance());
    const Abc::IV3fArrayProperty velocities = schema.getVelocitiesProperty();
    if (velocities.valid() && velocities.getNumSamples() > 0) state.velocities_seen = true;
    if (variance == 2) return with_time(topology, state.topology_time);
    if (variance == 1 && !keys.m_data_hash_key.is_empty())
        return state.deformation_mode != 0 ? with_time(keys.m_data_hash_key, state.deformation_time)
                                           : keys.m_data_hash_key;
    return topology;
}

CoreString curve_key(WalkState& state, const G::ICurvesSchema& schema)
{
    AbcCurve keys;
    keys.read_keys(schema, state.deformation_time);
    const Abc::IV3fArrayProperty positions = schema.getPositionsProperty();
    if (positions.valid() && positions.getNumSamples() > 1) {
        state.animation_mode = 2;
        grow(state.deformation_range, positions.getTimeSampling(), positions.getNumSamples());
    }
    const Abc::IV3fArrayProperty velocities = schema.getVelocitiesProperty();
    if (velocities.valid() && velocities.getNumSamples() > 0) state.velocities_seen = true;
    if (keys.m_data_hash_key.is_empty()) return keys.m_base_data_hash_key;
    return state.deformation_mode != 0 ? with_time(keys.m_data_hash_key, state.deformation_time)
                                       : keys.m_data_hash_key;
}

// An object below an instance reads its source's data: its key, and what
// its data added to the ranges and flags, are those of the source met
// before. The subdivision property's hash is read by the object's own
// name, so subdivision meshes are keyed each time while it is asked for.
const KnownGeometry* known_geometry(const WalkState& state, const Abc::IObject& child, const Abc::MetaData& meta)
{
    if (!child.isInstanceDescendant() || state.known.empty()) return nullptr;
    if (!state.subdivision_property.is_empty() && G::ISubD::matches(meta)) return nullptr;
    const auto found = state.known.find(child.instanceSourcePath());
    return found != state.known.end() ? &found->second : nullptr;
}

void remember_geometry(WalkState& state, const Abc::IObject& child, const int& kind, const CoreString& key,
                       const int& variance)
{
    if (!key.is_empty()) state.known[child.instanceSourcePath()] = KnownGeometry{kind, key, variance};
}

// The server's answer, found without walking again the names it gave
// before. A taken name's candidates follow one fixed sequence (its trailing
// number counted up) and names are never given back, so every taken name
// met on a search may point to the name the search ended on: a later search
// that meets it goes on from there, past taken names only, and its answer is
// the server's own.
void unique_name(WalkState& state, CoreString& name)
{
    std::string candidate(name.get_data(), name.get_length());
    std::vector<std::string> met;
    while (state.taken.count(candidate)) {
        met.push_back(candidate);
        const auto further = state.further.find(candidate);
        if (further != state.further.end()) {
            candidate = further->second;
        } else {
            const CoreString next = CoreNameServer::get_next_name(CoreString(candidate.c_str()));
            candidate.assign(next.get_data(), next.get_length());
        }
    }
    for (const std::string& passed : met) state.further[passed] = candidate;
    state.taken.insert(candidate);
    name = CoreString(candidate.c_str(), static_cast<int>(candidate.size()));
    state.names.make_unique(name);
}

unsigned int count_bundle_objects(const Abc::IObject& object, AppProgressBar* bar)
{
    unsigned int count = 1;
    SysTimer timer;
    const size_t children = object.getNumChildren();
    for (size_t i = 0; i < children; ++i) {
        if (bar && timer.get_elapsed_time() > 25) {
            float value = bar->get_value() + 0.1f;
            if (value >= 1.0f) value = 0.1f;
            bar->set_value(value);
            timer.reset();
        }
        count += count_bundle_objects(object.getChild(i), bar);
    }
    return count;
}

void collect_bundle_objects(WalkState& state, const Abc::IObject& object, CoreString path,
                            const RUzuzMatrix4x4<double>& parent_matrix)
{
    ++state.counter;
    unsigned int geometry_children = 0;
    const size_t count = object.getNumChildren();
    for (size_t i = 0; i < count; ++i) {
        if (state.bar) state.bar->step(state.counter);
        const Abc::ObjectHeader* header = object.getChildHeader(i);
        if (!header) continue;
        const Abc::IObject child(object, *header);
        RUzuzMatrix4x4<double> matrix = parent_matrix;
        CoreString key;
        int kind = 0, variance = 0;
        const Abc::MetaData& meta = child.getMetaData();
        if (G::IXform::matches(meta)) {
            const G::IXform xform(child);
            const G::IXformSchema& schema = xform.getSchema();
            matrix = AbcInternal::get_xform_matrix(schema, state.kinematic_time, &parent_matrix);
            if (schema.getNumSamples() > 1) {
                state.animation_mode = std::max(state.animation_mode, 1);
                grow(state.kinematic_range, schema.getTimeSampling(), schema.getNumSamples());
            }
        } else if (const KnownGeometry* known = known_geometry(state, child, meta)) {
            // Read before through another path to the same data.
            kind = known->kind;
            key = known->key;
            variance = known->variance;
        } else if (G::ISubD::matches(meta)) {
            kind = 2;
            key = mesh_key(state, child, G::ISubD(child).getSchema(), true, variance);
            remember_geometry(state, child, kind, key, variance);
        } else if (G::IPolyMesh::matches(meta)) {
            kind = 1;
            key = mesh_key(state, child, G::IPolyMesh(child).getSchema(), false, variance);
            remember_geometry(state, child, kind, key, variance);
        } else if (G::ICurves::matches(meta)) {
            kind = 3;
            key = curve_key(state, G::ICurves(child).getSchema());
            remember_geometry(state, child, kind, key, variance);
        }
        if (state.track_visibility) {
            const G::IVisibilityProperty visibility = G::GetVisibilityProperty(child);
            if (visibility.valid())
                grow(state.visibility_range, visibility.getTimeSampling(),
                     std::max<size_t>(visibility.getNumSamples(), 1));
        }
        CoreString name(child.getName().c_str());
        name.replace(':', '_');
        unique_name(state, name);
        CoreString child_path(path);
        if (!key.is_empty()) {
            ++geometry_children;
            bool visible = true;
            if (state.track_visibility)
                visible = !G::IsAncestorInvisible(child, Abc::ISampleSelector(state.deformation_time,
                                                                              Abc::ISampleSelector::kNearIndex));
            if (!state.data.geometries.contains(key)) {
                AbcBundleGeometryStruct geometry;
                geometry.kind = kind;
                geometry.path = child.getFullName().c_str();
                geometry.key = key;
                geometry.topology_variance = variance;
                state.data.geometries.add(key, geometry);
            }
            if (geometry_children == 1) {
                const unsigned int slash = child_path.rev_find('/');
                child_path = slash != CoreString::npos ? child_path.sub_string(0, slash) : CoreString();
                child_path += "/";
                child_path += name;
                path = child_path;
            } else {
                child_path = path;
                child_path += "/";
                child_path += name;
            }
            auto item = std::make_unique<AbcBundleItemData>();
            item->full_name = child.getFullName().c_str();
            item->kinematic_path = child_path;
            item->matrix = matrix;
            item->visible = visible;
            // The same object as opened from its parent by name.
            item->object = std::make_unique<const Abc::IObject>(child);
            item->key = key;
            state.data.items.add(std::move(item));
        } else {
            child_path += "/";
            child_path += name;
        }
        collect_bundle_objects(state, child, child_path, matrix);
    }
}

CoreString subdivision_property_of(const OfObject& object)
{
    const OfAttr* mode = object.attribute_exists("subdivision_level_mode");
    if (!mode || mode->get_long(0) < 1) return CoreString();
    const OfAttr* property = object.attribute_exists("subdivision_level_property");
    return property ? property->get_string(0, OfAttr::VALUE_PAGE_LIVE, true) : CoreString();
}

} // namespace

void AbcSceneBundleIO::load_geometry_pack(ResourceBundleManager& manager, OfObject& object,
                                          GeometryAlembicBundle* bundle, double kinematic_time,
                                          double deformation_time, double topology_time,
                                          DeformationMode deformation_mode, RepresentationMode representation_mode,
                                          const int& visibility_mode, unsigned int& max_topology_variance,
                                          AppProgressBar* bar)
{
    if (!bundle || !bundle->get_file_handle()) return;
    AbcInputArchiveHandle& handle = *bundle->get_file_handle();
    auto state = std::make_unique<WalkState>();
    {
        // The lock is given back however the walk ends: the archive
        // library's exceptions go on to the caller.
        AbcBundleHandleLock lock(handle);
        const std::shared_ptr<const Abc::IArchive> archive = AbcInternal::acquire_archive(handle);
        if (!archive) return;
        const Abc::IObject top = archive->getTop();
        if (bar) {
            const unsigned int objects = count_bundle_objects(top, bar);
            bar->set_value(0.0f);
            bar->begin_task(CoreString(), 0.33333334f, false);
            bar->set_step_count(objects);
        }
        state->handle = &handle;
        state->data.file_list = handle.get_filenames();
        state->track_visibility = visibility_mode == 1;
        state->kinematic_time = kinematic_time;
        state->deformation_time = deformation_time;
        state->topology_time = topology_time;
        state->deformation_mode = deformation_mode;
        state->bar = bar;
        state->subdivision_property = subdivision_property_of(object);
        try {
            collect_bundle_objects(*state, top, CoreString(), RUzuzMatrix4x4<double>());
        } catch (...) {
            if (bar) bar->end_task();
            throw;
        }
        AbcBundleAnimation kinematic, deformation, visibility;
        kinematic.range = state->kinematic_range;
        kinematic.animated = state->kinematic_range.y >= state->kinematic_range.x;
        deformation.range = state->deformation_range;
        deformation.animated = state->deformation_range.x <= state->deformation_range.y || state->velocities_seen;
        visibility.range = state->visibility_range;
        visibility.animated = state->visibility_range.y >= state->visibility_range.x;
        bundle->set_kinematic_animation(kinematic);
        bundle->set_deformation_animation(deformation);
        bundle->set_visibility_animation(visibility);
        if (bar) bar->end_task();
    }
    if (bar) bar->begin_task(CoreString(), 0.6666667f, false);
    if (bar) bar->set_step_count(state->data.geometries.get_count());
    abc_load_bundle_geometries(manager, object, *bundle, state->data, deformation_time, topology_time,
                               state->animation_mode, deformation_mode, representation_mode, visibility_mode,
                               max_topology_variance, bar);
    if (bar) {
        bar->end_task();
        bar->set_value(1.0f);
    }
}
