/*
 * Declares the interface between the resource dispatch and the code that builds each stage: the
 * dispatch fetches the input stages, passes them as const pointers and gets back a resource or
 * null. The stages run from the scene geometry through surface, tessellation and displacement to
 * the acceleration structure. The deformed surface and tessellation stages also take their
 * undeformed counterparts, so those must be obtainable first. The displacement keys and group
 * flags are helpers beside the builders, tied to the two displacement shells.
 */
#pragma once
// The builders of the geometry pack's stages, one per stage id, called by
// the resource dispatch with the stages it fetched (null when one could
// not be made: a builder then returns null).

#include <cstdint>

#include "geometry_pack/geometry_pack_pieces.h"
#include "qd_base/core_array.h"
#include "qd_base/core_vector.h"

// Forward declarations are enough because these classes appear here just behind pointers and
// references. A source file that calls their methods or casts to them has to include their full
// headers.
class GasObject;
class GeometryObjectBundle;
class GeometryPropertyBundle;
class GeometryResourceOverride;
class GeometrySceneInfo;
class ModuleDisplacement;
class OfObject;
class ResourceData;

namespace GeometryPackBuilders {

// The three kinds of input that the dispatch casts to. Many builders take several Bundle pointers
// in a row, so two swapped arguments still compile; check the order at the call whenever a
// signature changes.
typedef GeometryObjectBundle Bundle;
typedef GeometrySceneInfo Scene;
typedef GeometryPropertyBundle Properties;

ResourceData* create_geometry_with_tube(OfObject& object, const Scene* geometry);
ResourceData* create_geometry_with_tube_deformed(OfObject& object, const Scene* geometry_deformed);
ResourceData* create_surface_topology(OfObject& object, const Bundle* fur, const Scene* geometry);
ResourceData* create_surface_maps(OfObject& object, const Bundle* fur, const Bundle* surface_topology,
                                  const Scene* geometry);
ResourceData* create_surface_geometry(OfObject& object, const Bundle* fur, const Bundle* surface_topology,
                                      const Scene* geometry);
// There is no deformed topology: the deformed geometry is built over the same surface_topology as
// the undeformed one, with surface_geometry and both scenes at hand.
ResourceData* create_surface_geometry_deformed(OfObject& object, const Bundle* fur_deformed,
                                               const Bundle* surface_topology, const Bundle* surface_geometry,
                                               const Scene* geometry, const Scene* geometry_deformed);
ResourceData* create_surface(OfObject& object, const Bundle* surface_geometry, const Bundle* surface_maps,
                             const Bundle* surface_topology, const Bundle* fur, const Scene* geometry);
// Just the surface geometry, the fur and the scene come in deformed form. Maps and topology are
// the ones create_surface gets, and surface is the result of that builder.
ResourceData* create_surface_deformed(OfObject& object, const Bundle* surface_geometry_deformed,
                                      const Bundle* surface_maps, const Bundle* surface_topology,
                                      const Bundle* surface, const Bundle* fur_deformed, const Scene* geometry,
                                      const Scene* geometry_deformed);
// Takes the animated scene, where the other builders take the plain scene, the deformed one or
// both.
ResourceData* create_tessellation_topology(OfObject& object, const Scene* geometry_animated,
                                           const Bundle* surface_topology);
ResourceData* create_tessellation_maps(OfObject& object, const Bundle* tessellation_topology,
                                       const Bundle* surface_maps);
ResourceData* create_tessellation_geometry(OfObject& object, const Bundle* tessellation_topology,
                                           const Bundle* surface_geometry);
ResourceData* create_tessellation_geometry_deformed(OfObject& object, const Bundle* tessellation_topology,
                                                    const Bundle* surface_geometry_deformed,
                                                    const Bundle* tessellation_geometry, const Scene* geometry,
                                                    const Scene* geometry_deformed);
ResourceData* create_tessellation(OfObject& object, const Bundle* tessellation_geometry,
                                  const Bundle* tessellation_maps, const Bundle* fur);
ResourceData* create_tessellation_deformed(OfObject& object, const Bundle* tessellation_geometry_deformed,
                                           const Bundle* tessellation_maps, const Bundle* fur_deformed,
                                           const Bundle* tessellation, const Scene* geometry,
                                           const Scene* geometry_deformed);
// Needs no shell side, so one result serves both the front and the back shell.
ResourceData* create_displacement_topology(OfObject& object, const Bundle* tessellation_deformed);
// The shell tasks work with the address of displacements, so the caller's array has to stay alive
// and unchanged until the call returns.
ResourceData* create_displacement_front(OfObject& object, const Scene* geometry, const Scene* geometry_deformed,
                                        const Bundle* tessellation, const Bundle* tessellation_deformed,
                                        const Bundle* displacement_topology,
                                        const CoreArray<ModuleDisplacement*>& displacements);
ResourceData* create_displacement_back(OfObject& object, const Scene* geometry, const Scene* geometry_deformed,
                                       const Bundle* tessellation, const Bundle* tessellation_deformed,
                                       const Bundle* displacement_topology,
                                       const CoreArray<ModuleDisplacement*>& displacements);
// The keys of the displacement pieces before their source key (the
// shells' tasks extend theirs with the item's displacements).
GeometryPackKey displacement_topology_key(const OfObject& object);
// A side of 0 gives the front shell's key and any other value the back shell's; the builders pass
// 0 and 1. The two keys start from different stage ids, so equal settings never make them equal.
GeometryPackKey displacement_shell_key(const OfObject& object, const int32_t& side);
// Per scene item of the deformed scene, one value per shading group of its
// deformed tessellation (bit 0: displaced by the front shell, bit 1: by the
// back one); an item without a deformed tessellation gets an empty list.
CoreArray<CoreVector<unsigned int>> geometry_pack_displacement_group_flags(const Scene& geometry_deformed,
                                                                           const Bundle& tessellation_deformed,
                                                                           const Bundle& front, const Bundle& back);
// The dispatch passes null for front and back when the module is not displaced, so a null there
// does not by itself mean that a stage failed. It also passes a null geometry_override, since
// override requests go to create_gas_override.
ResourceData* create_gas(OfObject& object, const Scene* geometry, const Scene* geometry_deformed,
                         const Bundle* tessellation, const Bundle* tessellation_deformed, const Bundle* front,
                         const Bundle* back, GeometryResourceOverride* geometry_override);
// The override's acceleration structure, over the stages it fetches itself.
ResourceData* create_gas_override(OfObject& object, GeometryResourceOverride& geometry_override);
// Properties are handed down stage by stage: the geometry's go in here, and the result is the
// input of create_tessellation_properties.
ResourceData* create_surface_properties(OfObject& object, const Properties* geometry_properties,
                                        const Scene* geometry, const Scene* geometry_deformed,
                                        const Bundle* surface);
ResourceData* create_tessellation_properties(OfObject& object, const Properties* surface_properties,
                                             const Scene* geometry, const Scene* geometry_deformed,
                                             const Bundle* tessellation);

} // namespace GeometryPackBuilders
