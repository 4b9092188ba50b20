#pragma once
// The build tasks of the surface stages: each builds one piece from its
// source entry with the mesh libraries (own subdivision, OpenSubdiv or a
// smoothed polygon mesh), under the common protocol of BuildGeometryTask.

#include <cstdint>

#include "geometry_pack/geometry_pack_pieces.h"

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
    BuildOsdMeshTask(const Common& common, OsdMeshTopology* topology, const OsdMeshGeometry* geometry, OsdMeshMaps* maps,
                     const uint32_t& level)
        : BuildGeometryTask(common), m_topology(topology), m_geometry(geometry), m_maps(maps), m_level(level) {}
protected:
    ResourceData* build(const unsigned int& thread_index) override;
private:
    OsdMeshTopology* m_topology;
    const OsdMeshGeometry* m_geometry;
    OsdMeshMaps* m_maps;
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
