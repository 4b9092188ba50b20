#include "qd_polymesh/poly_mesh_shared.h"

Core128BitHashKey compute_mesh_hash_key(const CoreBasicArray<RUzuzVec3<float>>& positions,
                                        const CoreBasicArray<RUzuzVec3<float>>& velocities,
                                        const CoreBasicArray<unsigned int>& vertex_indices,
                                        const CoreBasicArray<unsigned int>& vertex_counts,
                                        const CoreBasicArray<unsigned int>& shading_groups)
{
    if (positions.get_count() == 0) return CoreHash::null_key();
    Core128BitHashKey keys[5];
    CoreHash::generate_murmur3(positions.get_data(), 12ull * positions.get_count(), keys[0], 0);
    CoreHash::generate_murmur3(velocities.get_data(), 12ull * velocities.get_count(), keys[1], 0);
    CoreHash::generate_murmur3(vertex_indices.get_data(), 4ull * vertex_indices.get_count(), keys[2], 0);
    CoreHash::generate_murmur3(vertex_counts.get_data(), 4ull * vertex_counts.get_count(), keys[3], 0);
    CoreHash::generate_murmur3(shading_groups.get_data(), 4ull * shading_groups.get_count(), keys[4], 0);
    Core128BitHashKey key;
    CoreHash::generate_murmur3(keys, sizeof(keys), key, 0);
    return key;
}

RUzuzBbox3<float> compute_referenced_uv_box(const CoreBasicArray<RUzuzVec3<float>>& values,
                                            const CoreIndexArray& indices)
{
    const uint32_t value_count = values.get_count();
    RUzuzBbox3<float> box;
    bool referenced = false;
    for (uint32_t s = 0; s < indices.get_count(); ++s) {
        const uint32_t index = indices.get(s);
        if (index >= value_count) continue;
        box.extend(values[index]);
        referenced = true;
    }
    if (!referenced || box.is_empty()) box = RUzuzBbox3<float>(RUzuzVec3<float>(0.0f), RUzuzVec3<float>(1.0f));
    return box;
}

void store_compressed_uv_values(GeometryCompressedVertices& stored, const CoreBasicArray<RUzuzVec3<float>>& values,
                                const CoreIndexArray& indices, const int32_t& mode)
{
    if (mode == 0) {
        stored.copy_from(values, false);
        return;
    }
    if (indices.is_empty()) {
        stored.copy_from(values, true);
        return;
    }
    stored.copy_from(values, compute_referenced_uv_box(values, indices), true);
}
