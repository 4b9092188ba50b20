// What a refinement of a cage keeps (the refiners, the stencils and the
// face-varying channels they were built for), and the face-varying channel
// of one cage map as the refiner is given it. Includes OpenSubdiv.
#pragma once

#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/stencilTable.h>
#include <opensubdiv/far/topologyRefiner.h>
#include <opensubdiv/sdc/options.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "qd_base/core_array.h"

namespace Far = OpenSubdiv::Far;
namespace Sdc = OpenSubdiv::Sdc;

class OsdMeshMaps;
class OsdMeshTopology;

// One cage map as a face-varying channel: an index per cage corner, and the
// values those index: the map's own, then one zero value for each corner
// that has none, so every face without a value is an island of its own.
struct OsdChannel {
    std::vector<int> indices;
    uint32_t map_value_count = 0;  // values taken from the map
    uint32_t value_count = 0;      // with the added ones
    std::vector<uint8_t> invalid;  // per cage face, 1: a corner has no value; empty when none has
    bool per_vertex = false;       // the map had no indices and a value per vertex

    // The channel of a map over the cage. Indices one per corner are taken,
    // those past the values given values of their own; no indices and at
    // least a value per vertex take the vertex indices; any other map gives
    // every corner a value of its own and no face a value.
    static OsdChannel make(const CoreArray<uint32_t>& counts, const CoreArray<uint32_t>& vertex_indices,
                           const uint32_t& vertex_count, const CoreArray<unsigned int>& map_indices,
                           const uint32_t& map_value_count);
};

struct OsdRefinement {
    OsdRefinement() = default;
    OsdRefinement(const OsdRefinement&) = delete;
    OsdRefinement& operator=(const OsdRefinement&) = delete;

    uint32_t level = 0;
    uint32_t base_vertex_count = 0;
    std::unique_ptr<Far::TopologyRefiner> refiner;
    std::unique_ptr<const Far::StencilTableReal<float>> stencils;
    std::unique_ptr<Far::PrimvarRefinerReal<float>> primvar_refiner;  // over refiner
    // Indexed colour maps are refined linearly, by a refiner of their own
    // (null without such maps): the face-varying rule of the uv maps is not
    // theirs.
    std::unique_ptr<Far::TopologyRefiner> color_refiner;
    std::unique_ptr<Far::PrimvarRefinerReal<float>> color_primvar_refiner;
    // The channels the refiners hold, uv maps then indexed colour maps.
    std::vector<OsdChannel> uv_channels;
    std::vector<OsdChannel> color_channels;
    std::vector<int> color_channel_of;  // per colour map: its channel, or -1 when refined per vertex
    // The cage face of each face of the finest level.
    std::vector<uint32_t> base_face_of;
};

// The refiner options of a cage: its boundary and crease rules, the
// face-varying rule of the maps (none without maps).
Sdc::Options osd_refiner_options(const OsdMeshTopology& topology, const OsdMeshMaps* maps);

// A refiner over the checked cage with the face-varying channels, refined
// uniformly to the level (its low four bits); null when the factory refuses.
std::unique_ptr<Far::TopologyRefiner> osd_make_refiner(const OsdMeshTopology& topology, const uint32_t& vertex_count,
                                                       const std::vector<OsdChannel>& channels,
                                                       const Sdc::Options& options, const bool& with_creases,
                                                       const uint32_t& level, const bool& full_last_level);
