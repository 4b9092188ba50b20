#pragma once
// The tasks of the parallel Bezier set-up: each runs its range of corners
// or patches and advances the shared progress bar by its share.

#include "qd_subdiv/sds_mesh_base.h"
#include "qd_system/sys_thread_task.h"

class AnalyseVerticesTopologyTask : public SysThreadTask {
public:
    void run(const unsigned int& thread_index) override;

    const SdsMeshBase::EdgesTopology* m_edges_topology = nullptr;
    SdsMeshBase::VertexLocalTopology* m_vertex_local_topologies = nullptr;
    unsigned int m_begin = 0, m_end = 0;
    AppProgressBar* m_progress_bar = nullptr;
    float m_progress_step = 0.0f;
};

class ComputeBezierTangentsTask : public SysThreadTask {
public:
    void run(const unsigned int& thread_index) override;

    const SdsBezierMesh* m_bezier_mesh = nullptr;
    const SdsMeshBase::EdgesTopology* m_edges_topology = nullptr;
    const SdsMeshBase::PatchTangentInfo* m_patch_tangent_infos = nullptr;
    const SdsMeshBase::VertexLocalTopology* m_vertex_local_topologies = nullptr;
    RUzuzVec3<float>* m_tangents = nullptr;
    unsigned int m_begin = 0, m_end = 0;
    AppProgressBar* m_progress_bar = nullptr;
    float m_progress_step = 0.0f;
};
