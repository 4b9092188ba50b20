#pragma once
// The render-cache object of a 3D layer's ID mattes (material, object and
// asset groups): the render threads name each sample's hits, hash the
// names, rank the ids of each pixel by coverage and write them into the
// layer's AOV planes, which the channels image caches and writes; the names
// (the manifest) go through the cache as this object's payload and reach
// the EXR outputs as metadata.
//
// Payload of a bucket: u32 counts of new material, object and asset names,
// then the names of each group in turn, each followed by a NUL byte.

#include <cstdint>

#include "qd_base/core_array.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_system/sys_lock.h"
#include "qd_tile_cache/image_cache_object.h"

class GeometrySourceHierarchy;
class MetaDataSetter;
class ModuleMaterial;
class OfObject;
class SceneObjectShading;
class ShadingOutput;

class CryptomatteBucketData;

typedef CoreHashTable<uint32_t, CoreString> CryptomatteNames;

class CryptomatteImage : public ImageCacheObject {
public:
    static constexpr unsigned int ID = 0xBEEFC33Eu;

    CryptomatteImage();
    CryptomatteImage(const CryptomatteImage& other);
    CryptomatteImage& operator=(const CryptomatteImage& other);
    ~CryptomatteImage() override;

    static ImageCacheObject* creator();
    static void register_image();

    void store_settings(ImageCacheObjectSettings& settings) override;
    void fetch_settings(const ImageCacheObjectSettings& settings) override;
    bool query() override;
    bool has_target() const override { return false; }
    void query_target(ImageCacheTarget& target) override;
    bool get_target_description(CoreString& description) override;
    bool post_constructor(OfObject* layer) override;
    bool deserialize(const ImageCacheBucket& bucket, ImageCacheDataStream& stream) override;
    bool write_to(OfObject* layer) override;
    virtual bool get_description(CoreString& out, int unused);

    // The metadata of each enabled group: manifest (when kept), conversion,
    // hash, name.
    void set_metadata(MetaDataSetter& setter) const;

    bool is_enabled(const int& group) const { return m_enable[group]; }
    bool is_manifest_enabled(const int& group) const { return m_enable_manifest[group]; }
    const CryptomatteNames& get_names(const int& group) const { return m_names[group]; }
    // The position in the layer's channel list of group g, layer l, channel c; -2 when not output.
    int16_t get_channel_slot(const int& group, const int& layer, const int& channel) const
    {
        return m_channel_slots[group][layer][channel];
    }
    // False for a canvas of buckets above 64 x 64.
    bool is_usable() const;

private:
    bool check_canvas() const;

    int16_t m_channel_slots[3][4][4];
    CryptomatteNames m_names[3];
    CoreArray<unsigned char> m_read_buffer;
    bool m_enable[3];
    bool m_enable_manifest[3];
};

class CryptomatteBucketData : public ImageCacheBucketData {
public:
    enum AovCryptomatteGroup : int32_t { GROUP_MATERIAL = 0, GROUP_OBJECT = 1, GROUP_ASSET = 2, GROUP_COUNT = 3 };
    static constexpr unsigned int MAX_BUCKET_PIXELS = 4096;
    static constexpr unsigned int RANKS = 6;

    static const char* const s_cryptomatte_group_descr[3];
    static const char* const s_cryptomatte_channel_names[3][4];
    static const char* const s_cryptomatte_channel_descr[4];

    struct Hit {
        uint32_t id;
        float weight;  // a sample's weight, or a pixel's coverage
    };
    struct Metadata {
        CoreString keys[4];    // manifest, conversion, hash, name
        CoreString values[4];
    };

    CryptomatteBucketData();
    ~CryptomatteBucketData() override;

    static ImageCacheBucketData* creator();

    void post_constructor() override;
    unsigned int pre_serialize(const ImageCacheBucket& bucket) override;
    void serialize(const ImageCacheBucket& bucket, ImageCacheDataSerialize& out) override;
    virtual void pre_bucket();

    void pre_sample(ShadingOutput* output, ModuleMaterial* material, const SceneObjectShading* shading);
    // A pixel at or beyond 4096 is ignored.
    void store_sample(const unsigned int& pixel, const float& weight);
    void post_bucket(float** planes, const float* pixel_weights, const int& pixel_count);
    // Adds the group's ids and names to names (under this data's lock).
    void get_names(const AovCryptomatteGroup& group, CryptomatteNames& names) const;
    const CoreVector<CoreString>& get_new_items(const AovCryptomatteGroup& group) const { return m_groups[group].new_names; }
    const CoreVector<Hit>& get_pixel_hits(const AovCryptomatteGroup& group, const unsigned int& pixel) const
    {
        return m_groups[group].pixel_hits[pixel];
    }

    static void on_accumulate_object(const GeometrySourceHierarchy& hierarchy, const unsigned int& shading_group,
                                     const RUzuzVec3<float>& weight, void* user);
    static unsigned int generate_hash(const CoreString& name);
    static const char* get_group_name(const int& group);
    static CoreString get_group_description(const int& group);
    static void get_metadata(const AovCryptomatteGroup& group, const CryptomatteNames& names, const bool& with_manifest,
                             Metadata& out);
    // The id's bits with the exponent clamped to 1..254.
    static float uint32_to_float32(const uint32_t& id);
    // Largest coverage first (in place, no recursion).
    static void sort_hits(Hit* hits, const unsigned int& count);

private:
    struct GroupData {
        CoreVector<Hit> sample_hits;
        CoreArray<CoreVector<Hit>> pixel_hits;
        CoreVector<CoreString> new_names;
        CryptomatteNames names;
    };
    void accumulate_object(const int& group, const CoreString& name, const float& weight);

    GroupData m_groups[3];
    ModuleMaterial* m_material;
    const SceneObjectShading* m_shading;
    // The names tables grow on the render thread while a running render is
    // shown (write_to merges them on another).
    mutable SysThreadLock m_names_lock;
};
