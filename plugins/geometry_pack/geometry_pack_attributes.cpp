// What attribute changes, loads and the application's events do to a
// geometry pack: read-only flags, changes that rebuild nothing, the
// rewiring of its module's stages by subdivision and ray-trace mode, and
// the displaced shells built while the pack is displaced.
#include <cstring>

#include "geometry_pack/geometry_pack_module.h"
#include "geometry_pack/geometry_pack_stages.h"
#include "qd_appcore/app_base.h"
#include "qd_base/core_log.h"
#include "qd_modules/module_geometry.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_item.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

using namespace GeometryPackStages;
typedef _ModuleGeometryPackCallbacks_ C;

using GeometryAttributeReads::bool_of;
using GeometryAttributeReads::long_of;
using GeometryAttributeReads::set_read_only;

// Null covers both an object without a module and a module of another type, so callers test the
// result before any wiring.
ModuleGeometryPack* module_of(const OfObject& object) { return dynamic_cast<ModuleGeometryPack*>(object.get_module()); }

void displacement_check(const OfObject& object, int& dirtiness)
{
    // Zeroing dirtiness, which is the caller's own variable, keeps an edit of a displacement
    // setting from making anything stale while the pack is not displaced. A pack without a module
    // is treated the same way.
    const ModuleGeometryPack* module = module_of(object);
    if (!module || !module->is_displaced(true)) dirtiness = 0;
}

// The displaced shells are stages of their own while the pack is displaced,
// built from the displacement topology and the tessellations, so the
// structure meets the displaced surface; otherwise the deformed
// tessellation serves them, as the class declares. rebuild makes shells
// already wired build again (their displacements were relinked or edited).
void displacement_wiring(OfObject& object, const bool& rebuild)
{
    ModuleGeometryPack* module = module_of(object);
    if (!module) return;
    const bool displaced = module->is_displaced(true);
    for (const int id : {M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_FRONT, M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_BACK}) {
        // Declared inside the loop so that the record of the front shell, above all its shared id,
        // cannot be taken for that of the back shell.
        CoreArray<OfAttrNameDirtiness> attrs;
        CoreArray<int> deps;
        int shared = -1;
        module->get_resource_record(id, attrs, deps, shared);
        // A negative id means the shell is a stage with its own dependencies; otherwise it names
        // the stage whose result it borrows.
        const bool own = shared < 0;
        // Only a change of state rewires. A displaced pack with a borrowed shell gives it its own
        // dependencies, and an undisplaced pack with its own shell goes back to sharing. A shell
        // already in the right state is left alone, unless it is displaced and rebuild asks for it
        // to be cleared.
        if (displaced && !own)
            module->set_resource_deps(id, ids({M::RESOURCE_ID_DISPLACEMENT_TOPOLOGY, M::RESOURCE_ID_TESSELLATION,
                                               M::RESOURCE_ID_TESSELLATION_DEFORMED, M::RESOURCE_ID_GEOMETRY,
                                               M::RESOURCE_ID_GEOMETRY_DEFORMED}));
        else if (displaced && rebuild)
            module->clear_resource(id);
        else if (!displaced && own)
            module->share_resource(id, M::RESOURCE_ID_TESSELLATION_DEFORMED);
    }
}

void property_driven_rule(OfObject& object, const bool& off)
{
    set_read_only(object, "subdivision_level_mode", off);
    // The four dependent settings are locked in two cases: subdivision is off, or the level mode
    // is 0. With subdivision on and level mode 0, the mode itself stays editable while the four
    // are locked. Both the subdivision change and the level mode change come through here, so the
    // flags agree whichever was edited last.
    const bool others = off || long_of(object, "subdivision_level_mode") == 0;
    for (const char* name : {"property_driven_max_subdivision", "property_driven_min_subdivision",
                             "subdivision_level_property", "property_driven_subdivision_offset"})
        set_read_only(object, name, others);
}

void crease_driven_rule(OfObject& object, const bool& off)
{
    set_read_only(object, "activate_crease_driven_subdivision", off);
    // Same two-step rule as for the property-driven settings, with a bool as the switch: the
    // switch is locked only by off, its three dependents also while it is false.
    const bool others = off || !bool_of(object, "activate_crease_driven_subdivision");
    for (const char* name : {"crease_driven_max_subdivision", "crease_driven_min_subdivision",
                             "crease_driven_subdivision_offset"})
        set_read_only(object, name, others);
}

void log_subdivision_problem()
{
    // A mode outside 0, 2 and 3 (an application setting of 1) leaves the
    // wiring as it was: an error, though nothing stops.
    CORE_LOG_ERROR("Problem with the subdivisions, this should never happend\n");
}

void surface_sharing(ModuleGeometryPack& module)
{
    // Used where no separate tessellation is built: in mode 3, and in mode 2 when ray traced. The
    // deformed tessellation is not covered and has to be shared by the caller.
    module.share_resource(M::RESOURCE_ID_TESSELLATION, M::RESOURCE_ID_SURFACE);
    module.share_resource(M::RESOURCE_ID_TESSELLATION_PROPERTIES, M::RESOURCE_ID_SURFACE_PROPERTIES);
}

// Takes the resolved mode from "__subdivision_mode__", not the pack's own setting, which may defer
// to the project. Read-only flags come first and need no module; then follow the stages at rest,
// the attribute lists, and last the deformed stages.
void subdivision_rewiring(OfObject& object, const int32_t& m)
{
    property_driven_rule(object, m == 0);
    crease_driven_rule(object, m == 0);
    ModuleGeometryPack* module = module_of(object);
    const bool raytraced = long_of(object, "raytrace_mode") != 0;
    if (m != 0) {
        // These three are editable in mode 2 only, and the two of the next loop are locked only
        // there. Mode 0 does not reach either loop, so it leaves these five flags as they were.
        for (const char* name : {"geometry_interpolation", "uv_interpolation", "raytrace_mode"})
            set_read_only(object, name, m != 2);
        for (const char* name : {"boundary_interpolation", "property_interpolation"}) set_read_only(object, name, m == 2);
        if (module) {
            if (m == 2) {
                // Mode 2 builds in a chain: geometry and surface topology feed the maps and the
                // surface geometry, those two feed the surface, and the tessellation comes after
                // it or shares it.
                const CoreVector<int> from_topology = ids({M::RESOURCE_ID_GEOMETRY, M::RESOURCE_ID_SURFACE_TOPOLOGY});
                module->set_resource_deps(M::RESOURCE_ID_SURFACE_MAPS, from_topology);
                module->set_resource_deps(M::RESOURCE_ID_SURFACE_GEOMETRY, from_topology);
                module->set_resource_deps(M::RESOURCE_ID_SURFACE,
                                          ids({M::RESOURCE_ID_SURFACE_GEOMETRY, M::RESOURCE_ID_SURFACE_MAPS}));
                // Without ray tracing the tessellation is a stage of its own, fed by its geometry
                // and maps. With it, the surface serves as the tessellation and those inputs are
                // not needed.
                if (!raytraced) {
                    module->set_resource_deps(M::RESOURCE_ID_TESSELLATION,
                                              ids({M::RESOURCE_ID_TESSELLATION_GEOMETRY, M::RESOURCE_ID_TESSELLATION_MAPS}));
                    module->set_resource_deps(
                        M::RESOURCE_ID_TESSELLATION_PROPERTIES,
                        ids({M::RESOURCE_ID_TESSELLATION_GEOMETRY, M::RESOURCE_ID_SURFACE_PROPERTIES}));
                } else {
                    surface_sharing(*module);
                }
            } else if (m == 3) {
                // Mode 3 takes maps and surface geometry straight from the geometry; the topology
                // enters only at the surface stage below.
                const CoreVector<int> from_geometry = ids({M::RESOURCE_ID_GEOMETRY});
                module->set_resource_deps(M::RESOURCE_ID_SURFACE_MAPS, from_geometry);
                module->set_resource_deps(M::RESOURCE_ID_SURFACE_GEOMETRY, from_geometry);
                module->set_resource_deps(M::RESOURCE_ID_SURFACE,
                                          ids({M::RESOURCE_ID_SURFACE_GEOMETRY, M::RESOURCE_ID_SURFACE_TOPOLOGY,
                                               M::RESOURCE_ID_SURFACE_MAPS, M::RESOURCE_ID_GEOMETRY}));
                // Unlike mode 2 this does not look at raytrace_mode: the tessellation shares the
                // surface either way.
                surface_sharing(*module);
            } else {
                log_subdivision_problem();
            }
        } else if (m != 2 && m != 3) {
            // Without a module there is nothing to wire, but a mode that is not handled is still
            // reported. The two calls sit in exclusive branches, so the error is logged once per
            // change.
            log_subdivision_problem();
        }
    }
    if (!module) return;

    // From here to the return for mode 0, the wiring applies to every mode, handled or not.
    module->set_resource_deps(M::RESOURCE_ID_SURFACE_PROPERTIES,
                              ids({M::RESOURCE_ID_SURFACE, M::RESOURCE_ID_GEOMETRY_PROPERTIES}));
    const CoreVector<CoreString> head = names({"raytrace_mode"});
    const CoreVector<CoreString> tail = names({"boundary_interpolation", "property_interpolation"});
    // One list serves the three surface stages below: raytrace_mode, the level attributes, then
    // the two interpolation settings.
    const CoreVector<CoreString> surface = join({&head, &level_attributes(), &tail});
    // A smoothing edit still reaches the surface: it makes the fur stage
    // stale, and the surface topology (never rewired) is built from it.
    module->set_resource_attrs(M::RESOURCE_ID_SURFACE, surface);
    // Final for mode 0 only. For other modes this stage is set again at the end of the function,
    // with the level attributes alone.
    module->set_resource_attrs(M::RESOURCE_ID_SURFACE_DEFORMED, surface);
    module->set_resource_attrs(M::RESOURCE_ID_SURFACE_PROPERTIES, surface);

    // Mode 0 stops here, so the dependencies of the deformed stages stay as they were last wired.
    if (m == 0) return;
    if (m == 2) {
        // The deformed chain mirrors the one at rest: deformed geometry feeds the deformed surface
        // geometry, which feeds both the deformed surface and the deformed tessellation geometry.
        // The topology and map stages named here are those of the rest chain.
        module->set_resource_deps(M::RESOURCE_ID_SURFACE_GEOMETRY_DEFORMED,
                                  ids({M::RESOURCE_ID_GEOMETRY_DEFORMED, M::RESOURCE_ID_SURFACE_TOPOLOGY}));
        module->set_resource_deps(M::RESOURCE_ID_TESSELLATION_GEOMETRY_DEFORMED,
                                  ids({M::RESOURCE_ID_TESSELLATION_TOPOLOGY, M::RESOURCE_ID_SURFACE_GEOMETRY_DEFORMED}));
        module->set_resource_deps(M::RESOURCE_ID_SURFACE_DEFORMED,
                                  ids({M::RESOURCE_ID_SURFACE_MAPS, M::RESOURCE_ID_SURFACE_GEOMETRY_DEFORMED}));
        // Has to make the same choice as for the tessellation at rest above, so that both are
        // built or both are shared.
        if (!raytraced)
            module->set_resource_deps(M::RESOURCE_ID_TESSELLATION_DEFORMED,
                                      ids({M::RESOURCE_ID_TESSELLATION_MAPS, M::RESOURCE_ID_TESSELLATION_GEOMETRY_DEFORMED}));
        else
            module->share_resource(M::RESOURCE_ID_TESSELLATION_DEFORMED, M::RESOURCE_ID_SURFACE_DEFORMED);
    } else if (m == 3) {
        module->set_resource_deps(M::RESOURCE_ID_SURFACE_GEOMETRY_DEFORMED, ids({M::RESOURCE_ID_GEOMETRY_DEFORMED}));
        // Here the deformed surface also depends on the surface at rest, which mode 2 does not ask
        // for.
        module->set_resource_deps(M::RESOURCE_ID_SURFACE_DEFORMED,
                                  ids({M::RESOURCE_ID_SURFACE, M::RESOURCE_ID_SURFACE_MAPS,
                                       M::RESOURCE_ID_SURFACE_GEOMETRY_DEFORMED}));
        module->share_resource(M::RESOURCE_ID_TESSELLATION_DEFORMED, M::RESOURCE_ID_SURFACE_DEFORMED);
    }
    // Any other mode was reported once above and keeps its deformed wiring.
    module->set_resource_attrs(M::RESOURCE_ID_SURFACE_GEOMETRY_DEFORMED, names({"geometry_interpolation"}));
    // An empty list ties this stage to no attribute directly; it goes stale through its
    // dependencies, in mode 2 the tessellation topology and the deformed surface geometry.
    module->set_resource_attrs(M::RESOURCE_ID_TESSELLATION_GEOMETRY_DEFORMED, CoreVector<CoreString>());
    module->set_resource_attrs(M::RESOURCE_ID_SURFACE_DEFORMED, level_attributes());
}

void raytrace_rewiring(OfObject& object, const int32_t& r)
{
    ModuleGeometryPack* module = module_of(object);
    if (!module) return;
    // Any mode other than 0 lets the surface stages stand in for the tessellation: at rest,
    // deformed, and for the properties.
    if (r != 0) {
        module->share_resource(M::RESOURCE_ID_TESSELLATION, M::RESOURCE_ID_SURFACE);
        module->share_resource(M::RESOURCE_ID_TESSELLATION_DEFORMED, M::RESOURCE_ID_SURFACE_DEFORMED);
        module->share_resource(M::RESOURCE_ID_TESSELLATION_PROPERTIES, M::RESOURCE_ID_SURFACE_PROPERTIES);
        // These four stages feed a tessellation built on its own. Once it is shared, the wiring
        // above no longer draws on them, so their results are dropped.
        for (const int id : {M::RESOURCE_ID_TESSELLATION_TOPOLOGY, M::RESOURCE_ID_TESSELLATION_GEOMETRY,
                             M::RESOURCE_ID_TESSELLATION_GEOMETRY_DEFORMED, M::RESOURCE_ID_TESSELLATION_MAPS})
            module->clear_resource(id);
        return;
    }
    // Mode 0 gives the tessellation its own inputs again. subdivision_rewiring also sets the
    // dependencies of these stages, with lists that do not name the fur stages, so a new
    // dependency has to be considered in both places.
    module->set_resource_deps(M::RESOURCE_ID_TESSELLATION,
                              ids({M::RESOURCE_ID_TESSELLATION_GEOMETRY, M::RESOURCE_ID_TESSELLATION_MAPS, M::RESOURCE_ID_FUR}));
    module->set_resource_deps(M::RESOURCE_ID_TESSELLATION_PROPERTIES,
                              ids({M::RESOURCE_ID_TESSELLATION_GEOMETRY, M::RESOURCE_ID_SURFACE_PROPERTIES, M::RESOURCE_ID_FUR}));
    module->set_resource_deps(M::RESOURCE_ID_TESSELLATION_DEFORMED,
                              ids({M::RESOURCE_ID_TESSELLATION_GEOMETRY_DEFORMED, M::RESOURCE_ID_TESSELLATION_MAPS,
                                   M::RESOURCE_ID_FUR_DEFORMED, M::RESOURCE_ID_TESSELLATION}));
}

// Every "GeometryPack" object of the application's factory, private ones included.
void for_each_pack(EventObject& sender, void (*apply)(OfObject&))
{
    // An event sent by anything other than an OfApp is ignored. Since apply is a plain function
    // pointer, the lambdas handed in must not capture anything.
    OfApp* app = dynamic_cast<OfApp*>(&sender);
    if (!app) return;
    CoreVector<OfObject*> objects;
    app->get_factory().get_all_objects("GeometryPack", objects, OfItem::enabled_but_private_flags_mask);
    // The list is complete before the first pack is touched, so the attribute writes made by apply
    // do not happen during the factory's own search.
    for (OfObject* object : objects)
        if (object) apply(*object);
}

} // namespace

// Resolves in three steps, pack, project, application, where 1 in either of the first two means to
// ask the next. Own 1, project 1 and application 3 give 3; own 1 and project 2 give 2. The
// application's value is returned unchecked, so 1 can still come out, and subdivision_rewiring
// reports it.
uint32_t _ModuleGeometryPackCallbacks_::get_subdivision_mode(const OfObject& object)
{
    const int32_t own = long_of(object, "subdivision_mode");
    // 0 counts as a choice and ends the search. A pack without the attribute also reads as 0 and
    // so never asks the project.
    if (own != 1) return static_cast<uint32_t>(own);
    const AppBase& app = object.get_application();
    const unsigned int project = app.get_project_geometry_subdivision_mode();
    if (project != 1) return project;
    return app.get_application_geometry_subdivision_mode();
}

// Picks one branch by attribute name; a name not listed changes nothing. Branches set read-only
// flags, rewire stages, or set dirtiness to 0 so that the edit makes nothing stale. A rule that
// depends on two attributes appears in the branch of each, taking the edited one from attr and the
// other from the object.
void _ModuleGeometryPackCallbacks_::on_attribute_change(OfObject& object, const OfAttr& attr, int& dirtiness,
                                                        const int&)
{
    const CoreString& name = attr.get_name();
    const auto is = [&name](const char* text) { return name == text; };
    // A lambda rather than a value read up front, because attr is not a long in every branch:
    // use_normal_map, for one, is read as a bool.
    const auto value_long = [&attr] { return attr.get_long(0, OfAttr::VALUE_PAGE_LIVE); };

    if (is("smoothing_mode")) {
        // Every mode reads the angle: a mode names a normal map of the mesh,
        // and a mesh without that map is smoothed by the angle.
        set_read_only(object, "smoothing_angle", false);
    } else if (is("radius_values")) {
        // 0 takes the curves' own radii, leaving the base and tip unused.
        const bool own_radii = value_long() == 0;
        set_read_only(object, "base_radius", own_radii);
        set_read_only(object, "tip_radius", own_radii);
    } else if (is("shape")) {
        const int32_t s = value_long();
        const int32_t t = long_of(object, "tessellation_mode");
        set_read_only(object, "use_normal_map", s != 0);
        set_read_only(object, "tessellation_mode", s != 0);
        // Shape 0 with tessellation mode 1 locks the segment count and frees the two adaptive
        // settings; mode 0 does the reverse, and mode 2 leaves all three editable. With any other
        // shape the adaptive settings are locked and the segment count is not. The
        // tessellation_mode branch repeats these three rules and must be kept in step.
        set_read_only(object, "segment_count", s == 0 && t == 1);
        set_read_only(object, "adaptive_subdivision_quality", s != 0 || t == 0);
        set_read_only(object, "adaptive_subdivision_mode", s != 0 || t == 0);
        // Flatness is editable only for shape 0 without a normal map; the use_normal_map branch
        // applies the same rule from the other side.
        set_read_only(object, "flatness", s != 0 || bool_of(object, "use_normal_map"));
    } else if (is("use_normal_map")) {
        set_read_only(object, "flatness", long_of(object, "shape") != 0 || attr.get_bool(0, OfAttr::VALUE_PAGE_LIVE));
    } else if (is("tessellation_mode")) {
        const int32_t s = long_of(object, "shape");
        const int32_t t = value_long();
        set_read_only(object, "segment_count", s == 0 && t == 1);
        set_read_only(object, "adaptive_subdivision_quality", s != 0 || t == 0);
        set_read_only(object, "adaptive_subdivision_mode", s != 0 || t == 0);
    } else if (is("raytrace_tessellation_level")) {
        // In ray-trace mode 2 an edit of the level makes nothing stale; in other modes dirtiness
        // passes through as it came.
        if (long_of(object, "raytrace_mode") == 2) dirtiness = 0;
    } else if (is("subdivision_mode")) {
        // Only stores the resolved mode. The rewiring belongs to the branch of
        // "__subdivision_mode__", which is also the attribute written when the project or
        // application setting changes.
        if (OfAttr* resolved = object.attribute_exists("__subdivision_mode__"))
            resolved->set_long(static_cast<int32_t>(get_subdivision_mode(object)));
    } else if (is("__subdivision_mode__")) {
        subdivision_rewiring(object, value_long());
    } else if (is("raytrace_mode")) {
        raytrace_rewiring(object, value_long());
    } else if (is("displacement_mode")) {
        const int32_t d = value_long();
        const int32_t k = long_of(object, "displacement_tessellation_mode");
        set_read_only(object, "displacement_tessellation_mode", d == 0);
        // With displacement on, tessellation mode 2 frees the uniform span count and locks the
        // adaptive one; modes 0 and 1 do the opposite. With displacement off both are locked.
        set_read_only(object, "displacement_uniform_span_count", d == 0 || k < 2);
        set_read_only(object, "displacement_adaptive_span_count", d == 0 || k == 2);
        set_read_only(object, "displacement_triangulation_mode", d == 0);
        set_read_only(object, "displacement_stitching_mode", d == 0);
        // When the pack is no longer displaced the check sets dirtiness to 0, so it is the wiring
        // call after it that moves the shells back to the deformed tessellation.
        displacement_check(object, dirtiness);
        displacement_wiring(object, false);
    } else if (is("displacements")) {
        // New links, or an edit of a linked displacement reaching the pack.
        displacement_wiring(object, true);
    } else if (is("displacement_storage_mode")) {
        displacement_check(object, dirtiness);
    } else if (is("displacement_tessellation_mode")) {
        const int32_t d = long_of(object, "displacement_mode");
        const int32_t k = value_long();
        set_read_only(object, "displacement_uniform_span_count", d == 0 || k < 2);
        set_read_only(object, "displacement_adaptive_span_count", d == 0 || k == 2);
        displacement_check(object, dirtiness);
    } else if (is("displacement_uniform_span_count") || is("displacement_adaptive_span_count") ||
               is("displacement_stitching_mode") || is("displacement_triangulation_mode")) {
        displacement_check(object, dirtiness);
    } else if (is("subdivision_level_mode")) {
        // Asks for the resolved mode, because the pack's own mode may be 1, which says nothing yet
        // about whether subdivision is on.
        property_driven_rule(object, long_of(object, "__subdivision_mode__") == 0);
    } else if (is("activate_crease_driven_subdivision")) {
        crease_driven_rule(object, long_of(object, "__subdivision_mode__") == 0);
    }
}

void _ModuleGeometryPackCallbacks_::on_deserialize_object(OfObject& object, const CoreVersion&, const ParserGroup&,
                                                          const OfSerialOptions&)
{
    OfAttr* mode = object.attribute_exists("displacement_mode");
    OfAttr* tessellation = object.attribute_exists("displacement_tessellation_mode");
    // Tessellation mode 3 is no longer offered; displacement goes off with it.
    if (mode && tessellation && tessellation->is_local() && tessellation->get_value_count() &&
        tessellation->get_long(0, OfAttr::VALUE_PAGE_LIVE) == 3) {
        // Only a value held by the object itself is reset, not one that an instance takes from its
        // source. The tessellation goes first, so anything that reacts to the displacement mode
        // already finds 0 there instead of 3.
        tessellation->set_long(0);
        mode->set_long(0);
    }
    const OfAttr* groups = object.attribute_exists("shading_groups");
    OfAttr* variables = object.attribute_exists("sg_shading_variables");
    if (groups && variables) {
        // Keeps one shading-variables string per shading group. Equal counts leave the strings
        // alone; any difference blanks every entry, not just the added ones: three groups with two
        // strings end as three empty strings.
        const unsigned int count = groups->get_value_count(true);
        if (variables->get_value_count(true) != count) {
            variables->set_value_count(count, nullptr);
            for (unsigned int i = 0; i < count; ++i) variables->set_string(CoreString(), i);
        }
    }
}

void _ModuleGeometryPackCallbacks_::on_geometry_subdivision_mode_changed(EventObject& sender, const CoreString& event,
                                                                         void*)
{
    // The event name is compared before any pack is visited, so other events reaching this handler
    // have no effect.
    if (event != AppBase::s_event_geometry_subdivision_mode_changed) return;
    for_each_pack(sender, [](OfObject& object) {
        OfAttr* resolved = object.attribute_exists("__subdivision_mode__");
        // An instance without its own value follows its source, which is
        // re-resolved itself; writing it would cut the instance loose.
        if (!resolved || (object.is_instance() && !resolved->is_local())) return;
        // Each pack is resolved afresh instead of being given the new setting, since its own or
        // the project's mode may take precedence. A pack with its own mode 0, 2 or 3 gets that
        // same value written again.
        resolved->set_long(static_cast<int32_t>(C::get_subdivision_mode(object)));
    });
}

void _ModuleGeometryPackCallbacks_::on_displacement_storage_mode_changed(EventObject& sender, const CoreString& event,
                                                                         void*)
{
    if (event != AppBase::s_event_displacement_storage_mode_changed) return;
    for_each_pack(sender, [](OfObject& object) {
        // Taken directly instead of through module_of, because a module of either kind has to be
        // handled. An object without a module is passed over.
        ModuleObject* module = object.get_module();
        if (ModuleGeometry* geometry = dynamic_cast<ModuleGeometry*>(module)) {
            // A geometry module deals with the change itself; the branch below clears the two
            // shells by hand for the rest.
            geometry->on_displacement_storage_mode_change();
        } else if (module) {
            // A pack's module is a scene object's: its displaced shells go the same way.
            module->clear_resource(M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_FRONT);
            module->clear_resource(M::RESOURCE_ID_DISPLACEMENT_GEOMETRY_BACK);
        }
    });
}
