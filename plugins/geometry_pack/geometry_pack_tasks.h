#pragma once
// The build tasks of the surface stages: each builds one piece from its
// source entry with the mesh libraries (own subdivision, OpenSubdiv or a
// smoothed polygon mesh), under the common protocol of BuildGeometryTask.

#include <cstdint>

#include "geometry_pack/geometry_pack_pieces.h"
#include "geometry_pack/geometry_pack_tube.h"

class OsdMeshGeometry;
class OsdMeshMaps;
class OsdMeshTopology;
class SdsMeshBase;
class SdsMeshMaps;

class BuildSurfaceTopologyTask : public BuildGeometryTask {
public:
    using BuildGeometryTask::BuildGeometryTask;
protected:
    ResourceData* build(const unsigned int& thread_index) override;
};

class BuildOsdSurfaceTopologyTask : public BuildGeometryTask {
public:
    // The values live in the builder's frame, which waits for its tasks.
    BuildOsdSurfaceTopologyTask(const Common& common, const uint32_t* boundary, const uint32_t* crease_mode)
        : BuildGeometryTask(common), m_boundary(boundary), m_crease_mode(crease_mode) {}
protected:
    ResourceData* build(const unsigned int& thread_index) override;
private:
    const uint32_t* m_boundary;
    const uint32_t* m_crease_mode;
};

class BuildSurfaceMapsTask : public BuildGeometryTask {
public:
    BuildSurfaceMapsTask(const Common& common, const SdsMeshBase* topology, const uint32_t& interpolation)
        : BuildGeometryTask(common), m_topology(topology), m_interpolation(interpolation) {}
protected:
    ResourceData* build(const unsigned int& thread_index) override;
private:
    const SdsMeshBase* m_topology;
    uint32_t m_interpolation;
};

class BuildOsdSurfaceMapsTask : public BuildGeometryTask {
public:
    BuildOsdSurfaceMapsTask(const Common& common, const uint32_t* interpolation)
        : BuildGeometryTask(common), m_interpolation(interpolation) {}
protected:
    ResourceData* build(const unsigned int& thread_index) override;
private:
    const uint32_t* m_interpolation;
};

class BuildSurfaceGeometryTask : public BuildGeometryTask {
public:
    BuildSurfaceGeometryTask(const Common& common, const SdsMeshBase* topology, const uint32_t& interpolation)
        : BuildGeometryTask(common), m_topology(topology), m_interpolation(interpolation) {}
protected:
    ResourceData* build(const unsigned int& thread_index) override;
private:
    const SdsMeshBase* m_topology;
    uint32_t m_interpolation;
};

class BuildOsdSurfaceGeometryTask : public BuildGeometryTask {
public:
    using BuildGeometryTask::BuildGeometryTask;
protected:
    ResourceData* build(const unsigned int& thread_index) override;
};

class BuildSdsMeshTask : public BuildGeometryTask {
public:
    BuildSdsMeshTask(const Common& common, const SdsMeshMaps* maps, const uint32_t& level)
        : BuildGeometryTask(common), m_maps(maps), m_level(level) {}
protected:
    ResourceData* build(const unsigned int& thread_index) override;
private:
    const SdsMeshMaps* m_maps;
    uint32_t m_level;
};

class BuildOsdMeshTask : public BuildGeometryTask {
public:
    BuildOsdMeshTask(const Common& common, const OsdMeshTopology* topology, const OsdMeshGeometry* geometry,
                     const OsdMeshMaps* maps, const uint32_t& level)
        : BuildGeometryTask(common), m_topology(topology), m_geometry(geometry), m_maps(maps), m_level(level) {}
protected:
    ResourceData* build(const unsigned int& thread_index) override;
private:
    // Shared with the other pieces' tasks, which refine them at once.
    const OsdMeshTopology* m_topology;
    const OsdMeshGeometry* m_geometry;
    const OsdMeshMaps* m_maps;
    uint32_t m_level;
};

class BuildSmoothMeshTask : public BuildGeometryTask {
public:
    BuildSmoothMeshTask(const Common& common, const double& angle, const double& mode)
        : BuildGeometryTask(common), m_angle(angle), m_mode(mode) {}
protected:
    ResourceData* build(const unsigned int& thread_index) override;
private:
    double m_angle;
    double m_mode;  // the attribute's integer value
};

// ---- Tessellation ---------------------------------------------------------------------------------

class SdsMeshGeometry;
class TessellationMeshGeometry;
class TessellationMeshMaps;

class BuildTessMeshBaseTask : public BuildGeometryTask {
public:
    BuildTessMeshBaseTask(const Common& common, const uint32_t& level) : BuildGeometryTask(common), m_level(level) {}
protected:
    ResourceData* build(const unsigned int& thread_index) override;
private:
    uint32_t m_level;
};

class BuildTessMeshMapsTask : public BuildGeometryTask {
public:
    BuildTessMeshMapsTask(const Common& common, const SdsMeshMaps* maps) : BuildGeometryTask(common), m_maps(maps) {}
protected:
    ResourceData* build(const unsigned int& thread_index) override;
private:
    const SdsMeshMaps* m_maps;
};

class BuildTessellationGeometryTask : public BuildGeometryTask {
public:
    BuildTessellationGeometryTask(const Common& common, const SdsMeshGeometry* geometry)
        : BuildGeometryTask(common), m_geometry(geometry) {}
protected:
    ResourceData* build(const unsigned int& thread_index) override;
private:
    const SdsMeshGeometry* m_geometry;
};

class BuildTessellationTask : public BuildGeometryTask {
public:
    BuildTessellationTask(const Common& common, const TessellationMeshMaps* maps)
        : BuildGeometryTask(common), m_maps(maps) {}
protected:
    ResourceData* build(const unsigned int& thread_index) override;
private:
    const TessellationMeshMaps* m_maps;
};

// ---- Displacement ---------------------------------------------------------------------------------

class CtxEval;
class GeometryObjectBundle;
class GeometrySceneInfo;
class ModuleDisplacement;
class ModuleSceneObject;
template <class T> class CoreArray;

class BuildDisplaceTopology : public BuildGeometryTask {
public:
    BuildDisplaceTopology(const Common& common, CtxEval* ctx, const uint32_t& span_count,
                          const uint32_t& tessellation_mode)
        : BuildGeometryTask(common), m_ctx(ctx), m_span_count(span_count), m_tessellation_mode(tessellation_mode) {}
protected:
    ResourceData* build(const unsigned int& thread_index) override;
private:
    CtxEval* m_ctx;
    uint32_t m_span_count;
    uint32_t m_tessellation_mode;
};

// The flags of a displaced shell: its start value, then each bit the
// settings ask for, combined with OR. A back side of a displacement mode
// of 0 or below also takes bit 4 (and no displacement list).
uint32_t geometry_pack_displacement_flags(const int32_t& displacement_mode, const int32_t& stitching_mode,
                                          const int32_t& storage_mode, const int32_t& application_storage_mode,
                                          const int32_t& triangulation_mode, const int32_t& side);

// One displaced shell per scene item (the task's index) of the deformed
// scene. Its key extends the piece key with the displacement of each of the
// item's shading groups, by unique id (an address could be reused by a
// later displacement); an item without any displacement, or without its
// tessellated forms, shares the deformed tessellation's piece.
class BuildDisplaceGeometry : public BuildGeometryTask {
public:
    struct Settings {
        CtxEval* ctx = nullptr;
        int32_t displacement_mode = 0, storage_mode = 0, triangulation_mode = 0, side = 0, tessellation_mode = 0;
        const GeometryObjectBundle* tessellation = nullptr;
        const GeometryObjectBundle* tessellation_deformed = nullptr;
        const GeometrySceneInfo* geometry = nullptr;
        const GeometrySceneInfo* geometry_deformed = nullptr;
        const GeometryObjectBundle* displacement_topology = nullptr;
        int32_t stitching_mode = 0;
        const CoreArray<ModuleDisplacement*>* displacements = nullptr;
        const ModuleSceneObject* module = nullptr;
    };
    BuildDisplaceGeometry(const Common& common, const Settings& settings)
        : BuildGeometryTask(common), m_settings(settings) {}
    void run(const unsigned int& thread_index) override;
protected:
    ResourceData* build(const unsigned int&) override { return nullptr; }
private:
    Settings m_settings;
};

// ---- Tubes ----------------------------------------------------------------------------------------

// One tube piece from its source curve mesh, with the settings the FUR
// builder read once for all its pieces.
class BuildGeometryWithTubeTask : public BuildGeometryTask {
public:
    BuildGeometryWithTubeTask(const Common& common, const GeometryTubeSettings& settings)
        : BuildGeometryTask(common), m_settings(settings) {}
protected:
    ResourceData* build(const unsigned int& thread_index) override;
private:
    GeometryTubeSettings m_settings;
};
