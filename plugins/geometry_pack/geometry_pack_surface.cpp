// The surface stages: per subdivided polygon mesh its topology, uv maps and
// vertex geometry (own subdivision in mode 2, OpenSubdiv otherwise) and its
// surface at the sub-object's level; every other polygon mesh smoothed.
#include <memory>

#include "geometry_pack/geometry_pack_builders.h"
#include "geometry_pack/geometry_pack_level.h"
#include "geometry_pack/geometry_pack_module.h"
#include "geometry_pack/geometry_pack_pieces.h"
#include "geometry_pack/geometry_pack_tasks.h"
#include "qd_geom/geometry_object_bundle.h"
#include "qd_geom/geometry_scene_info.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_osd_mesh/osd_mesh_records.h"
#include "qd_polymesh/poly_mesh.h"
#include "qd_subdiv/sds_mesh_base.h"
#include "qd_subdiv/sds_mesh_geometry.h"
#include "qd_subdiv/sds_mesh_maps.h"

namespace GeometryPackBuilders {

namespace {

typedef ModuleGeometryPack M;
typedef GeometryPackEntry Entry;
typedef BuildGeometryTask::Common Common;

// A missing attribute reads as 0, so the builders carry on with 0 in their keys and tasks instead
// of failing.
int32_t long_of(const OfObject& object, const char* name)
{
    const OfAttr* attr = object.attribute_exists(name);
    return attr ? attr->get_long() : 0;
}

double double_of(const OfObject& object, const char* name)
{
    const OfAttr* attr = object.attribute_exists(name);
    return attr ? attr->get_double() : 0.0;
}

// Exactly a polygon mesh: subclasses (tubes, ...) are shared unchanged.
bool is_plain_poly_mesh(const ResourceData* data)
{
    return data && &data->get_class_info() == &PolyMesh::class_info();
}

// An index beyond the scene's geometries counts as not subdivided. The callers loop over the
// entries of a bundle, whose count is not checked against the scene's.
bool is_subdiv(const Scene& scene, const unsigned int& i)
{
    return i < scene.get_geometry_count() && scene.is_geometry_subdiv(i);
}

// Only animation type 1 counts as animated; any other type, or an index out of range, makes the
// deformed stages reuse the rest piece.
bool is_animated(const Scene& scene, const unsigned int& i)
{
    return i < scene.get_geometry_count() && scene.get_geometry_anim_type(i) == 1;
}

// The entry of the rest stages of the scene item that the deformed scene
// gives for geometry i; the count of the rest geometries when there is none.
unsigned int rest_index(const Scene& geometry, const Scene& deformed, const unsigned int& i)
{
    // Two lookups lead from the deformed geometry to its scene item and from the item to its rest
    // geometry. With instance indices {2, 0} and rest geometry indices {5, 5, 7}, i = 0 gives item
    // 2 and entry 7, and i = 1 gives item 0 and entry 5. Each step is bounds checked, and the
    // count returned on failure is one past the last valid index.
    const CoreArray<unsigned int>& items = deformed.get_instance_indices();
    if (i >= items.get_count()) return geometry.get_geometry_count();
    const unsigned int item = items[i];
    const CoreArray<unsigned int>& geometries = geometry.get_geometry_indices();
    return item < geometries.get_count() ? geometries[item] : geometry.get_geometry_count();
}

// Describes a piece without making it: the key identifies it, the source is the mesh it is made
// from, and the task is a factory that is stored here and called later with the common arguments.
Entry build(const CoreString& key, const ResourceData* source,
            std::function<std::unique_ptr<BuildGeometryTask>(const Common&)> task)
{
    Entry entry;
    entry.kind = Entry::BUILD;
    entry.key = key;
    entry.source = source;
    entry.task = std::move(task);
    return entry;
}

// The entry of a bundle shared as it is (empty when the bundle has no such entry).
Entry share(const Bundle& bundle, const unsigned int& i)
{
    // The data is tested before the key is read, so an entry without data comes back as a default
    // Entry.
    if (!geometry_pack_entry_data(&bundle, i)) return Entry();
    return Entry::share(bundle.get_geometry_hash_key(i));
}

// The bundles' records are shared and only read.
template <class T>
const T* data_as(const Bundle& bundle, const unsigned int& i)
{
    // Gives null when the entry has no data or is of another class, for example a tube that an
    // earlier stage passed through unchanged. The tasks below may therefore be handed null for
    // their topology or maps.
    return dynamic_cast<const T*>(geometry_pack_entry_data(&bundle, i));
}

// The piece that turns a polygon mesh into an entry of one of the three
// subdivided stages.
enum class Stage { TOPOLOGY, MAPS, GEOMETRY };

// Serves four stages: topology, maps and geometry at rest, and the deformed geometry. The scene in
// flags must be the one whose geometry indices match the entries of fur. Passing both rest and
// geometry selects the deformed behaviour; the rest stages pass null for both.
ResourceData* create_subdivided(OfObject& object, const Stage& stage, const int16_t& id, const char* title,
                                const Bundle& fur, const Bundle* topology, const Scene& flags, const Bundle* rest,
                                const Scene* geometry)
{
    const uint32_t mode = _ModuleGeometryPackCallbacks_::get_subdivision_mode(object);
    // The key starts from the stage id, so pieces that different stages make from one source mesh
    // do not share a key. Only settings that the chosen task uses are added, which lets a piece be
    // found again after an unrelated attribute changes.
    GeometryPackKey key(id);
    uint32_t boundary = 0, crease = 0, interpolation = 0;
    if (stage == Stage::TOPOLOGY && mode == 3) {
        boundary = static_cast<uint32_t>(long_of(object, "boundary_interpolation"));
        crease = static_cast<uint32_t>(long_of(object, "crease_mode"));
        // The OpenSubdiv topology's text carries no "=" signs.
        key.add_raw(";boundary_interpolation", boundary).add_raw(";crease_mode", crease);
    } else if (stage == Stage::MAPS) {
        const int32_t uv = long_of(object, "uv_interpolation");
        // Mode 2 works with uv_interpolation and the other modes with property_interpolation, so
        // the value and the key text must be switched together.
        if (mode == 2) {
            interpolation = static_cast<uint32_t>(uv);
            key.add("uv_interpolation", uv);
        } else {
            interpolation = static_cast<uint32_t>(long_of(object, "property_interpolation"));
            key.add_raw(";property_interpolation", interpolation);
        }
    } else if (stage == Stage::GEOMETRY) {
        const int32_t value = long_of(object, "geometry_interpolation");
        interpolation = static_cast<uint32_t>(value);
        // Outside mode 2 the geometry task is given no interpolation, so the value stays out of
        // the key: changing it cannot change that piece.
        if (mode == 2) key.add("geometry_interpolation", value);
    }
    // The OpenSubdiv factories capture these addresses, not the values. They point at locals of
    // this function, so the factories must be called, and the addresses read, before it returns.
    const uint32_t* boundary_value = &boundary;
    const uint32_t* crease_value = &crease;
    const uint32_t* interpolation_value = &interpolation;
    return geometry_pack_build_entries(object, fur.get_geometry_count(), title, [&](const unsigned int& i) -> Entry {
        const ResourceData* source = geometry_pack_entry_data(&fur, i);
        // Entries that are not subdivided are passed on at the same index, so entry i of the
        // result still belongs to entry i of fur. Later stages rely on that when they look up
        // topology and maps by index.
        if (!is_plain_poly_mesh(source) || !is_subdiv(flags, i)) return share(fur, i);
        // The deformed geometry rebuilds animated entries only; the others
        // are the rest piece of their scene item.
        unsigned int j = i;
        // The index i belongs to the bundle being built and j to the rest bundles. They are equal
        // at rest and may differ once the scene is deformed.
        if (rest && geometry) {
            j = rest_index(*geometry, flags, i);
            if (!is_animated(flags, i)) {
                // A failed lookup returns the count of the scene's geometries, and the bundle has
                // its own count, so j is checked against the bundle. Without a rest piece the
                // entry falls back to the unsubdivided mesh.
                if (j >= rest->get_geometry_count()) return share(fur, i);
                return share(*rest, j);
            }
        }
        // The source's own hash key is part of the piece key, so a changed mesh leads to a new
        // piece even when the settings stay the same.
        const CoreString piece = key.make(fur.get_geometry_hash_key(i));
        if (stage == Stage::TOPOLOGY) {
            if (mode == 2)
                return build(piece, source, [](const Common& c) { return std::make_unique<BuildSurfaceTopologyTask>(c); });
            return build(piece, source, [=](const Common& c) {
                return std::make_unique<BuildOsdSurfaceTopologyTask>(c, boundary_value, crease_value);
            });
        }
        if (stage == Stage::MAPS) {
            if (mode == 2) {
                // The topology is built from the rest meshes only, so an animated entry must look
                // up its base at j. Using i would pair it with another mesh's topology whenever
                // the two scenes number their geometries differently.
                const SdsMeshBase* base = topology ? data_as<SdsMeshBase>(*topology, j) : nullptr;
                return build(piece, source, [=](const Common& c) {
                    return std::make_unique<BuildSurfaceMapsTask>(c, base, interpolation);
                });
            }
            return build(piece, source, [=](const Common& c) {
                return std::make_unique<BuildOsdSurfaceMapsTask>(c, interpolation_value);
            });
        }
        if (mode == 2) {
            const SdsMeshBase* base = topology ? data_as<SdsMeshBase>(*topology, j) : nullptr;
            // The interpolation is captured by value here, so this factory does not depend on the
            // locals above.
            return build(piece, source, [=](const Common& c) {
                return std::make_unique<BuildSurfaceGeometryTask>(c, base, interpolation);
            });
        }
        return build(piece, source, [](const Common& c) { return std::make_unique<BuildOsdSurfaceGeometryTask>(c); });
    });
}

// The final surface, at rest (rest and deformed null) or deformed.
ResourceData* create_final_surface(OfObject& object, const char* title, const int16_t& id, const Bundle& geometries,
                                   const Bundle& maps, const Bundle& topology, const Bundle& fur, const Scene& flags,
                                   const Scene* geometry, const Bundle* rest_surface)
{
    // The mode decides which mesh class is expected and which task runs, while the level settings
    // are read once for the object and then evaluated per entry.
    const uint32_t mode = _ModuleGeometryPackCallbacks_::get_subdivision_mode(object);
    const int32_t raytrace_mode = long_of(object, "raytrace_mode");
    const TessellationLevelSettings settings = read_tessellation_level_settings(object);
    const CreaseLevelSettings crease = read_crease_level_settings(object);
    const int32_t smoothing_mode = long_of(object, "smoothing_mode");
    const double smoothing_angle = double_of(object, "smoothing_angle");
    // False only when mode and raytrace_mode are both 2. The level is then 0 for every entry, and
    // the settings text is the fixed "0", so changing a level attribute gives the same keys as
    // before.
    const bool per_level = !(mode == 2 && raytrace_mode == 2);
    // Mode 2 ray traced directly reads no level: "0" stands for the settings.
    const CoreString level_text =
        mode == 2 && raytrace_mode == 2 ? CoreString("0") : get_level_settings_text(settings, crease);
    // Used only for meshes that are not subdivided. The smoothing settings are left out of the
    // subdivided pieces' keys because their tasks do not receive them.
    GeometryPackKey smoothed(id);
    smoothed.add("smoothing_mode", static_cast<uint32_t>(smoothing_mode)).add("smoothing_angle", smoothing_angle);
    ModuleObject& module = *object.get_module();
    const bool deformed = rest_surface != nullptr;

    return geometry_pack_build_entries(object, fur.get_geometry_count(), title, [&](const unsigned int& i) -> Entry {
        if (is_subdiv(flags, i)) {
            unsigned int j = i;
            if (deformed) {
                j = geometry ? rest_index(*geometry, flags, i) : i;
                // An entry that is not animated has the same surface as at rest, so the finished
                // rest piece is shared. If its rest index is out of range, the unsmoothed geometry
                // entry stands in.
                if (!is_animated(flags, i)) return j < rest_surface->get_geometry_count() ? share(*rest_surface, j) : share(geometries, i);
            }
            // The level is computed for the rest index, so a deformed mesh gets the level of its
            // rest geometry and fits the topology and maps taken at j below.
            const uint32_t level =
                per_level ? static_cast<uint32_t>(compute_tessellation_level(module, settings, crease, j)) : 0u;
            const ResourceData* s = geometry_pack_entry_data(&geometries, i);
            // The class must match exactly, since the tasks below handle just one mesh class per
            // mode. An entry of any other class, including a polygon mesh that an earlier stage
            // passed through, is shared as it is.
            const bool expected = s && &s->get_class_info() == (mode == 2 ? &SdsMeshGeometry::class_info()
                                                                          : &OsdMeshGeometry::class_info());
            if (!expected) return share(geometries, i);
            GeometryPackKey key(id);
            CoreString info = level_text;
            info += static_cast<unsigned int>(raytrace_mode);
            // The computed level goes into the key beside the settings text because it is worked
            // out per geometry: two meshes with equal settings can still end up with different
            // levels.
            info += static_cast<unsigned int>(level);
            key.add("raytrace_tessellation_info", info);
            const CoreString piece = key.make(geometries.get_geometry_hash_key(i));
            if (mode == 2) {
                const SdsMeshMaps* m = data_as<SdsMeshMaps>(maps, j);
                return build(piece, s, [=](const Common& c) { return std::make_unique<BuildSdsMeshTask>(c, m, level); });
            }
            // Topology and maps come from the rest bundles at j, but the vertex geometry comes
            // from entry i, which carries the deformed positions when the surface is deformed.
            const OsdMeshTopology* t = data_as<OsdMeshTopology>(topology, j);
            const OsdMeshMaps* m = data_as<OsdMeshMaps>(maps, j);
            const OsdMeshGeometry* g = dynamic_cast<const OsdMeshGeometry*>(s);
            return build(piece, s, [=](const Common& c) { return std::make_unique<BuildOsdMeshTask>(c, t, g, m, level); });
        }
        // Entries that are not subdivided are taken from the fur bundle. Tubes and other
        // non-polygon data pass through, and only plain polygon meshes are smoothed.
        const ResourceData* f = geometry_pack_entry_data(&fur, i);
        if (!is_plain_poly_mesh(f)) return share(fur, i);
        return build(smoothed.make(fur.get_geometry_hash_key(i)), f, [=](const Common& c) {
            // The angle comes first and the mode second, converted to double; both are numbers, so
            // swapping them would still compile.
            return std::make_unique<BuildSmoothMeshTask>(c, smoothing_angle, static_cast<double>(smoothing_mode));
        });
    });
}

} // namespace

// Every input is needed: a missing one gives null.
ResourceData* create_surface_topology(OfObject& object, const Bundle* fur, const Scene* geometry)
{
    if (!fur || !geometry) return nullptr;
    // The topology has no earlier subdivided stage to draw on, so that argument is null, as are
    // the two that select the deformed behaviour.
    return create_subdivided(object, Stage::TOPOLOGY, M::RESOURCE_ID_SURFACE_TOPOLOGY,
                             "Building surface topology of object '", *fur, nullptr, *geometry, nullptr, nullptr);
}

ResourceData* create_surface_maps(OfObject& object, const Bundle* fur, const Bundle* surface_topology,
                                  const Scene* geometry)
{
    if (!fur || !surface_topology || !geometry) return nullptr;
    return create_subdivided(object, Stage::MAPS, M::RESOURCE_ID_SURFACE_MAPS, "Building surface uv maps of object '",
                             *fur, surface_topology, *geometry, nullptr, nullptr);
}

ResourceData* create_surface_geometry(OfObject& object, const Bundle* fur, const Bundle* surface_topology,
                                      const Scene* geometry)
{
    if (!fur || !surface_topology || !geometry) return nullptr;
    return create_subdivided(object, Stage::GEOMETRY, M::RESOURCE_ID_SURFACE_GEOMETRY,
                             "Building surface geometry of object '", *fur, surface_topology, *geometry, nullptr,
                             nullptr);
}

ResourceData* create_surface_geometry_deformed(OfObject& object, const Bundle* fur_deformed,
                                               const Bundle* surface_topology, const Bundle* surface_geometry,
                                               const Scene* geometry, const Scene* geometry_deformed)
{
    if (!fur_deformed || !surface_topology || !surface_geometry || !geometry || !geometry_deformed) return nullptr;
    // The deformed scene supplies the flags, because the entries of the deformed fur follow its
    // numbering. The rest scene goes in last and serves only to translate an index.
    return create_subdivided(object, Stage::GEOMETRY, M::RESOURCE_ID_SURFACE_GEOMETRY_DEFORMED,
                             "Building deformed surface geometry of object '", *fur_deformed, surface_topology,
                             *geometry_deformed, surface_geometry, geometry);
}

ResourceData* create_surface(OfObject& object, const Bundle* surface_geometry, const Bundle* surface_maps,
                             const Bundle* surface_topology, const Bundle* fur, const Scene* geometry)
{
    if (!surface_geometry || !surface_maps || !surface_topology || !fur || !geometry) return nullptr;
    // The two nulls mark the surface as the rest one, so each entry uses its own index throughout.
    return create_final_surface(object, "Building smoothed geometry of object '", M::RESOURCE_ID_SURFACE,
                                *surface_geometry, *surface_maps, *surface_topology, *fur, *geometry, nullptr, nullptr);
}

ResourceData* create_surface_deformed(OfObject& object, const Bundle* surface_geometry_deformed,
                                      const Bundle* surface_maps, const Bundle* surface_topology,
                                      const Bundle* surface, const Bundle* fur_deformed, const Scene* geometry,
                                      const Scene* geometry_deformed)
{
    if (!surface_geometry_deformed || !surface_maps || !surface_topology || !surface || !fur_deformed || !geometry ||
        !geometry_deformed)
        return nullptr;
    // Both scenes have the same type, so their order matters: the deformed one is read for the
    // subdivision and animation flags, the rest one for the index translation.
    return create_final_surface(object, "Building deformed smoothed geometry of object '", M::RESOURCE_ID_SURFACE_DEFORMED,
                                *surface_geometry_deformed, *surface_maps, *surface_topology, *fur_deformed,
                                *geometry_deformed, geometry, surface);
}

} // namespace GeometryPackBuilders
