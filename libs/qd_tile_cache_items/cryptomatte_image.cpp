/*
 * Turns the surfaces hit by each sample into per-pixel lists of hashed names with coverage, and
 * writes those lists into the render planes as cryptomatte layers. The image object holds the
 * per-layer configuration: which groups are on, which plane each channel goes to and the collected
 * names. The bucket data does the work in a fixed order: pre_bucket clears the lists, pre_sample
 * hooks the shading callback, store_sample folds a sample's hits into a pixel, and post_bucket
 * ranks and writes them. Names first seen in a bucket are serialized with it, and deserialize adds
 * them to the image's own map. At the end write_to merges the names of all thread data and stores
 * the metadata on the canvas.
 */
#include "qd_tile_cache_items/cryptomatte_image.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "qd_base/core_hash.h"
#include "qd_base/core_log.h"
#include "qd_geom/geometry_descriptors.h"
#include "qd_img/image_canvas.h"
#include "qd_modules/module_image.h"
#include "qd_modules/module_material.h"
#include "qd_modules/module_scene_object.h"
#include "qd_modules/scene_object_shading.h"
#include "qd_modules/shading_output.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_channel_manager.h"
#include "qd_of/of_object.h"
#include "qd_tile_cache/image_cache_canvas.h"
#include "qd_tile_cache_items/meta_data_setter.h"

// Indexed by group: 0 is material, 1 object, 2 asset. GROUP_KEYS, the outputs table in
// CryptomatteImage::post_constructor and the m_enable flags use the same order, so a change here
// has to be made in all of them.
const char* const CryptomatteBucketData::s_cryptomatte_group_descr[3] = {"cryptomatte_material", "cryptomatte_object",
                                                                         "cryptomatte_asset"};
// First index is the group, second the layer. CryptomatteImage::post_constructor looks these names
// up in the channel manager, so a name that differs from the registered channel leaves its layer
// without planes and post_bucket skips it.
const char* const CryptomatteBucketData::s_cryptomatte_channel_names[3][4] = {
    {"cryptomatte_material", "cryptomatte_material00", "cryptomatte_material01", "cryptomatte_material02"},
    {"cryptomatte_object", "cryptomatte_object00", "cryptomatte_object01", "cryptomatte_object02"},
    {"cryptomatte_asset", "cryptomatte_asset00", "cryptomatte_asset01", "cryptomatte_asset02"}};
const char* const CryptomatteBucketData::s_cryptomatte_channel_descr[4] = {
    "Filtered ID / Filtered ID / ID 0 / Coverage 0", "ID 0 / Coverage 0 / ID 1 / Coverage 1",
    "ID 2 / Coverage 2 / ID 3 / Coverage 3", "ID 4 / Coverage 4 / ID 5 / Coverage 5"};

namespace {

// Middle part of the setting keys that fetch_settings builds, such as "enable_object" and
// "enable_object_manifest". They have to agree with the literal keys in store_settings, or stored
// flags are not found again.
const char* const GROUP_KEYS[3] = {"material", "object", "asset"};

// Holds the names lock for the lifetime of a scope, so it is released on every way out, exceptions
// included. Copying is deleted because a second copy would unlock the same lock twice.
class NamesLock {
public:
    explicit NamesLock(SysThreadLock& lock) : m_lock(lock) { m_lock.lock_short(); }
    ~NamesLock() { m_lock.unlock(); }
    NamesLock(const NamesLock&) = delete;
    NamesLock& operator=(const NamesLock&) = delete;

private:
    SysThreadLock& m_lock;
};

// The length of the well-formed UTF-8 sequence starting at text[i] (no
// overlong form, no surrogate, nothing above U+10FFFF), 0 when there is none.
unsigned int utf8_sequence(const CoreString& text, const unsigned int& i)
{
    // The caller must pass i below the text's length, since the first byte is read without a
    // check.
    const unsigned int length = text.get_length();
    auto byte = [&](const unsigned int& at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char c = byte(i);
    if (c < 0x80) return 1;
    unsigned int count = 0;
    // Only the second byte needs a special range. After 0xE0 it starts at 0xA0, as E0 80 80 would
    // be an overlong form; after 0xED it ends at 0x9F, as ED A0 80 would be a surrogate. 0xF0 and
    // 0xF4 are narrowed in the same way at the two ends of the four-byte range.
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) count = 2;
    else if (c == 0xE0) count = 3, low = 0xA0;
    else if (c == 0xED) count = 3, high = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) count = 3;
    else if (c == 0xF0) count = 4, low = 0x90;
    else if (c == 0xF4) count = 4, high = 0x8F;
    else if (c >= 0xF1 && c <= 0xF3) count = 4;
    else return 0;
    // Has to come before the reads below: a sequence cut off by the end of the text would
    // otherwise be read past its end. The subtraction cannot wrap because i is below length.
    if (length - i < count) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    // Starts at 2 because the second byte has already been checked against its own, possibly
    // narrower, range.
    for (unsigned int k = 2; k < count; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    return count;
}

// A JSON string's body: quotes, backslashes and control characters escaped,
// and each byte that is not part of valid UTF-8 written as U+FFFD, so one
// such name cannot make the whole manifest unreadable.
void append_json(CoreString& out, const CoreString& text)
{
    for (unsigned int i = 0; i < text.get_length(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const unsigned int count = utf8_sequence(text, i);
            if (count == 0) {
                // Only one byte is replaced and the scan resumes at the next one, so valid text
                // right after a bad byte is kept. A two-byte lead such as 0xC3 followed by "a"
                // gives U+FFFD and then "a".
                out += "\xEF\xBF\xBD";
            } else {
                for (unsigned int k = 0; k < count; ++k) out += text[i + k];
                // The loop's own ++i steps over the last byte. For C3 A9, count is 2 and i moves
                // by 1 here and 1 there.
                i += count - 1;
            }
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char code[8];
                    std::snprintf(code, sizeof(code), "\\u%04x", unsigned(c));
                    out += code;
                } else {
                    out += char(c);
                }
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// CryptomatteImage

CryptomatteImage::CryptomatteImage()
{
    // Slots are only filled in by post_constructor. An image built by creator and set up through
    // fetch_settings alone keeps them invalid.
    for (auto& group : m_channel_slots)
        for (auto& layer : group)
            for (int16_t& slot : layer) slot = OfChannelManager::INVALID_INDEX;
    for (int g = 0; g < 3; ++g) m_enable[g] = m_enable_manifest[g] = false;
}

// Copies through operator=, so a field added to the class has to be added there by hand or copies
// will lack it.
CryptomatteImage::CryptomatteImage(const CryptomatteImage& other) : ImageCacheObject(other) { *this = other; }

CryptomatteImage& CryptomatteImage::operator=(const CryptomatteImage& other)
{
    if (this == &other) return *this;
    ImageCacheObjectBase::operator=(other);
    set_canvas(other.get_canvas());
    // A raw copy is enough because the slots are plain 16-bit integers.
    std::memcpy(m_channel_slots, other.m_channel_slots, sizeof(m_channel_slots));
    for (int g = 0; g < 3; ++g) {
        m_names[g] = other.m_names[g];
        m_enable[g] = other.m_enable[g];
        m_enable_manifest[g] = other.m_enable_manifest[g];
    }
    m_read_buffer = other.m_read_buffer;
    return *this;
}

CryptomatteImage::~CryptomatteImage() = default;

ImageCacheObject* CryptomatteImage::creator() { return new CryptomatteImage(); }

void CryptomatteImage::register_image()
{
    ImageCache::register_object(CryptomatteImage::creator, CryptomatteBucketData::creator, ID, "cryptomatte");
}

bool CryptomatteImage::query() { return false; }
void CryptomatteImage::query_target(ImageCacheTarget&) {}
bool CryptomatteImage::get_target_description(CoreString&) { return false; }

// Same test as is_usable, but with a log message. A missing canvas passes, because there is no
// bucket size to reject yet. The limit exists because the bucket data allocates its pixel lists
// for MAX_BUCKET_PIXELS and no more.
bool CryptomatteImage::check_canvas() const
{
    const ImageCacheCanvas* canvas = get_canvas();
    if (canvas && canvas->get_max_bucket_pixel_count() > (long long)CryptomatteBucketData::MAX_BUCKET_PIXELS) {
        CORE_LOG(1, "Cryptomatte: buckets of " << canvas->get_max_bucket_size() << " x " << canvas->get_max_bucket_size()
                                               << " pixels are more than cryptomatte takes (64 x 64).\n");
        return false;
    }
    return true;
}

// Silent form of check_canvas, used by deserialize so that reading many buckets does not log the
// same message each time.
bool CryptomatteImage::is_usable() const
{
    const ImageCacheCanvas* canvas = get_canvas();
    return !canvas || canvas->get_max_bucket_pixel_count() <= (long long)CryptomatteBucketData::MAX_BUCKET_PIXELS;
}

// Configures the image from the layer's cryptomatte filter and maps each cryptomatte channel to a
// plane. Returns false, meaning nothing to output, when the layer is not a 3D layer, the buckets
// are too large, there is no such filter, or no group is switched on.
bool CryptomatteImage::post_constructor(OfObject* layer)
{
    const ModuleObject* module = layer ? layer->get_module() : nullptr;
    if (!module || !module->is_kindof(ModuleLayer3d::class_info())) return false;
    if (!check_canvas()) return false;
    const ModuleLayer3d& layer3d = static_cast<const ModuleLayer3d&>(*module);
    const OfObject* filter = nullptr;
    const CoreVector<OfObject*>& filters = layer3d.get_subpixel_filters();
    // Walks backwards so that the last cryptomatte filter in the list wins when there are several.
    // The count is unsigned, hence the test on i > 0 and the access at i - 1.
    for (unsigned int i = filters.get_count(); i > 0; --i)
        if (filters[i - 1] && filters[i - 1]->is_kindof(CoreString("SubsampleFilterCryptomatte"))) {
            filter = filters[i - 1];
            break;
        }
    if (!filter) return false;
    static const char* const outputs[3] = {"output_material", "output_object", "output_asset"};
    bool any = false;
    for (int g = 0; g < 3; ++g) {
        const OfAttr* attr = filter->get_attribute(CoreString(outputs[g]));
        const int32_t value = attr ? attr->get_long(0, OfAttr::VALUE_PAGE_LIVE) : 0;
        // The attribute has three meaningful values: 0 is off, 1 writes the layers, 2 writes the
        // layers and the manifest. A missing attribute counts as 0.
        m_enable[g] = value >= 1;
        m_enable_manifest[g] = value == 2;
        any = any || m_enable[g];
    }
    if (!any) return false;
    const OfApp* app = module->get_application();
    if (!app) return false;
    const OfChannelManager& channels = app->get_channel_manager();
    const unsigned int count = channels.get_channel_count();
    // Maps a channel's index in the channel manager to its plane index. The selected AOVs start at
    // plane 4, so if channel 7 is the third one selected (k = 2), positions[7] is 6. Channels that
    // are not selected stay invalid.
    CoreArray<int16_t> positions(count, OfChannelManager::INVALID_INDEX);
    const CoreVector<OfChannelManager::Channel>& selected = layer3d.get_selected_aovs_channels();
    for (unsigned int k = 0; k < selected.get_count(); ++k)
        if (selected[k].index >= 0 && unsigned(selected[k].index) < count) positions[unsigned(selected[k].index)] = int16_t(k + 4);
    for (int g = 0; g < 3; ++g)
        for (int l = 0; l < 4; ++l) {
            const short* indices = channels.get_channel_indices(CoreString(CryptomatteBucketData::s_cryptomatte_channel_names[g][l]));
            for (int c = 0; c < 4; ++c) {
                const short index = indices ? indices[c] : OfChannelManager::INVALID_INDEX;
                // An unknown channel and a known but unselected one both end up as INVALID_INDEX,
                // so post_bucket has just one case to test.
                m_channel_slots[g][l][c] = index >= 0 && unsigned(index) < count ? positions[unsigned(index)]
                                                                                 : int16_t(OfChannelManager::INVALID_INDEX);
            }
        }
    return true;
}

void CryptomatteImage::store_settings(ImageCacheObjectSettings& settings)
{
    auto store = [&settings](const char* key, const bool& value) {
        // The values are marked as not overridable: they record how the image was made, and
        // set_metadata depends on them when it describes the stored data.
        ImageCacheSetting setting(value);
        setting.set_is_overridable(false);
        settings.store(key, setting);
    };
    store("enable_material", m_enable[0]);
    store("enable_material_manifest", m_enable_manifest[0]);
    store("enable_object", m_enable[1]);
    store("enable_object_manifest", m_enable_manifest[1]);
    store("enable_asset", m_enable[2]);
    store("enable_asset_manifest", m_enable_manifest[2]);
}

void CryptomatteImage::fetch_settings(const ImageCacheObjectSettings& settings)
{
    for (int g = 0; g < 3; ++g) {
        CoreString key("enable_");
        key += GROUP_KEYS[g];
        // A key that is absent leaves the flag at its current value, which is false on a newly
        // constructed image.
        if (const ImageCacheSetting* s = settings.get(key)) s->get_value(m_enable[g]);
        key += "_manifest";
        if (const ImageCacheSetting* s = settings.get(key)) s->get_value(m_enable_manifest[g]);
    }
    // The result is not used here, as this method cannot fail. The call is for the log message;
    // deserialize refuses the data itself through is_usable.
    check_canvas();
}

// Reads one record as written by serialize: three 32-bit name counts, then the names of each group
// in turn, each ended by a zero byte. One material "a" and one asset "bc" make counts 1, 0, 1 and
// 12 + 2 + 3 = 17 bytes; at moves from 12 to 14 to 17 and matches length.
bool CryptomatteImage::deserialize(const ImageCacheBucket&, ImageCacheDataStream& stream)
{
    if (!is_usable()) return false;
    const unsigned int length = stream.get_length();
    if (length < 12) return false;
    if (m_read_buffer.get_count() < length) {
        try {
            // Doubling saves reallocating for each slightly longer record. Above 0x7FFFFFFF the
            // doubled value would no longer fit in 32 bits, so the exact length is used.
            m_read_buffer.set_count(length > 0x7FFFFFFFu ? length : 2 * length);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    // The window covers length bytes, not the whole buffer, which may be larger and still hold
    // bytes of an earlier record.
    ImageCacheDataSerialize window(reinterpret_cast<char*>(m_read_buffer.get_data()), length);
    if (!stream.read(window)) return false;
    const unsigned char* bytes = m_read_buffer.get_data();
    uint32_t counts[3];
    std::memcpy(counts, bytes, 12);
    // Every name ends inside the record, and the record holds exactly the
    // names it counts; nothing is added from one that does not.
    CoreVector<CoreString> names[3];
    unsigned int at = 12;
    for (int g = 0; g < 3; ++g) {
        for (uint32_t i = 0; i < counts[g]; ++i) {
            // A count far too large cannot run on for long: each name uses at least its zero byte,
            // so the search fails once at reaches the end of the record.
            const void* end = at < length ? std::memchr(bytes + at, 0, length - at) : nullptr;
            if (!end) return false;
            const unsigned int size = unsigned(static_cast<const unsigned char*>(end) - (bytes + at));
            names[g].add(CoreString(reinterpret_cast<const char*>(bytes + at), int(size)));
            at += size + 1;
        }
    }
    if (at != length) return false;
    // The ids are not in the record and are computed again from the names, so generate_hash must
    // stay the same for data already stored. Using set makes a name that arrives from several
    // buckets collapse into one entry.
    for (int g = 0; g < 3; ++g)
        for (const CoreString& name : names[g]) m_names[g].set(CryptomatteBucketData::generate_hash(name), name);
    return true;
}

void CryptomatteImage::set_metadata(MetaDataSetter& setter) const
{
    for (int g = 0; g < 3; ++g) {
        if (!m_enable[g]) continue;
        CryptomatteBucketData::Metadata metadata;
        CryptomatteBucketData::get_metadata(CryptomatteBucketData::AovCryptomatteGroup(g), m_names[g], m_enable_manifest[g],
                                            metadata);
        // Entry 0 is the manifest. get_metadata leaves its key empty when no manifest is wanted,
        // so it must be skipped then.
        for (int i = m_enable_manifest[g] ? 0 : 1; i < 4; ++i)
            setter.set_value(metadata.keys[i].get_data(), metadata.values[i].get_data());
    }
}

bool CryptomatteImage::write_to(OfObject* layer)
{
    // Collects the names from every thread's data before the layer is checked, so m_names is
    // complete even when this method returns false. A name seen by several threads has the same id
    // in each and is stored once. Names added earlier by deserialize are kept.
    for (int g = 0; g < 3; ++g)
        for (unsigned int t = 0; t < get_thread_data_count(); ++t)
            if (const auto* data = dynamic_cast<const CryptomatteBucketData*>(get_thread_data(t)))
                data->get_names(CryptomatteBucketData::AovCryptomatteGroup(g), m_names[g]);
    const ModuleObject* module = layer ? layer->get_module() : nullptr;
    if (!module || !module->is_kindof(ModuleLayer3d::class_info())) return false;
    ImageCanvas* canvas = static_cast<const ModuleLayer3d*>(module)->peek_source_image(4);
    if (!canvas) return false;
    MetaDataSetterImageCanvas setter(canvas);
    set_metadata(setter);
    return true;
}

bool CryptomatteImage::get_description(CoreString& out, int)
{
    out = "[ ";
    for (int g = 0; g < 3; ++g) {
        if (!m_enable[g]) continue;
        out += CryptomatteBucketData::get_group_description(g);
        out += " ";
    }
    out += " ]";
    return true;
}

// ---------------------------------------------------------------------------
// CryptomatteBucketData

CryptomatteBucketData::CryptomatteBucketData() : m_material(nullptr), m_shading(nullptr) {}

CryptomatteBucketData::~CryptomatteBucketData() = default;

ImageCacheBucketData* CryptomatteBucketData::creator() { return new CryptomatteBucketData(); }

void CryptomatteBucketData::post_constructor()
{
    // Allocates one hit list per pixel up front, for the largest permitted bucket. pre_bucket then
    // only empties the lists, and store_sample and post_bucket check their indices against this
    // size.
    for (GroupData& group : m_groups) group.pixel_hits = CoreArray<CoreVector<Hit>>(MAX_BUCKET_PIXELS);
}

// The one place where names become ids. Both rendering and deserialize go through it, which is
// what makes the ids in the planes agree with those in the manifest.
unsigned int CryptomatteBucketData::generate_hash(const CoreString& name)
{
    return CoreHash::generate_murmur3(name.get_data(), name.get_length());
}

const char* CryptomatteBucketData::get_group_name(const int& group)
{
    return group >= 0 && group < 3 ? s_cryptomatte_group_descr[group] : "";
}

CoreString CryptomatteBucketData::get_group_description(const int& group)
{
    CoreString text(get_group_name(group));
    text += "[4][4]";
    return text;
}

// Reinterprets the id's bits as a float while keeping it a normal, finite number. Exponent 0 would
// be a zero or denormal and becomes 1; exponent 255 would be infinity or NaN and becomes 254. So
// 0x7F800001 turns into the bits 0x7F000001, while an id with an exponent from 1 to 254 is
// unchanged. Sign and mantissa are kept.
float CryptomatteBucketData::uint32_to_float32(const uint32_t& id)
{
    uint32_t exponent = (id >> 23) & 0xFFu;
    if (exponent == 0) exponent = 1;
    if (exponent == 255) exponent = 254;
    const uint32_t bits = (id & ~(0xFFu << 23)) | (exponent << 23);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

void CryptomatteBucketData::get_metadata(const AovCryptomatteGroup& group, const CryptomatteNames& names,
                                         const bool& with_manifest, Metadata& out)
{
    char key[64];
    // All entries are cleared first, so a reused out does not carry over an old manifest when
    // with_manifest is false.
    for (int i = 0; i < 4; ++i) out.keys[i] = out.values[i] = CoreString();
    if (with_manifest) {
        std::snprintf(key, sizeof(key), "cryptomatte/%u/manifest", unsigned(group));
        out.keys[0] = key;
        CoreString manifest("{");
        bool first = true;
        // Builds a single JSON object from name to hexadecimal id: a lone name "wood" with id
        // 0x1a2b3c4d gives {"wood":"1a2b3c4d"}. An empty map still gives a valid {}.
        for (auto it = names.begin(); it != names.end(); ++it) {
            if (!first) manifest += ",";
            first = false;
            manifest += "\"";
            append_json(manifest, it.get_value());
            char id[16];
            std::snprintf(id, sizeof(id), "%x", unsigned(it.get_key()));
            manifest += "\":\"";
            manifest += id;
            manifest += "\"";
        }
        manifest += "}";
        out.values[0] = manifest;
    }
    std::snprintf(key, sizeof(key), "cryptomatte/%u/conversion", unsigned(group));
    out.keys[1] = key;
    out.values[1] = "uint32_to_float32";
    std::snprintf(key, sizeof(key), "cryptomatte/%u/hash", unsigned(group));
    out.keys[2] = key;
    out.values[2] = "MurmurHash3_32";
    std::snprintf(key, sizeof(key), "cryptomatte/%u/name", unsigned(group));
    out.keys[3] = key;
    out.values[3] = get_group_name(group);
}

// Clears what belongs to one bucket. The names map is deliberately left alone: it remembers the
// names already reported, so new_names only receives those not seen in an earlier bucket.
void CryptomatteBucketData::pre_bucket()
{
    for (GroupData& group : m_groups) {
        for (unsigned int p = 0; p < group.pixel_hits.get_count(); ++p) group.pixel_hits[p].set_count(0);
        group.new_names.remove_all();
    }
}

// Must run before the shading of each sample: it drops the previous sample's hits and sets the
// material and shading that the callback will consult. The output keeps a raw pointer to this
// object, which therefore has to outlive any use of the callback.
void CryptomatteBucketData::pre_sample(ShadingOutput* output, ModuleMaterial* material, const SceneObjectShading* shading)
{
    m_material = material;
    m_shading = shading;
    for (GroupData& group : m_groups) group.sample_hits.set_count(0);
    if (output) output->set_accumulate_object_callback(&CryptomatteBucketData::on_accumulate_object, this);
}

// Adds weight to the sample's entry for this name, creating it on first sight. Apart from the
// insertion of names nothing here is locked, so one instance must be fed by one thread at a time.
void CryptomatteBucketData::accumulate_object(const int& group, const CoreString& name, const float& weight)
{
    GroupData& data = m_groups[group];
    const uint32_t id = generate_hash(name);
    for (Hit& hit : data.sample_hits)
        if (hit.id == id) {
            hit.weight += weight;
            // A repeated id can return early because its name was dealt with when the entry was
            // created.
            return;
        }
    const CryptomatteImage* owner = dynamic_cast<const CryptomatteImage*>(get_object());
    if (owner && owner->is_manifest_enabled(group) && !data.names.contains(id)) {
        // Pairs with the lock in get_names, so the map is not copied while an insertion changes
        // it. The lock is taken only for new names, which keeps the common path free of it.
        NamesLock lock(m_names_lock);
        data.names.add(id, name);
        data.new_names.add(name);
    }
    data.sample_hits.add(Hit{id, weight});
}

void CryptomatteBucketData::on_accumulate_object(const GeometrySourceHierarchy& hierarchy, const unsigned int& s,
                                                 const RUzuzVec3<float>& weight, void* user)
{
    auto* self = static_cast<CryptomatteBucketData*>(user);
    const CryptomatteImage* owner = self ? dynamic_cast<const CryptomatteImage*>(self->get_object()) : nullptr;
    if (!owner || hierarchy.get_count() == 0) return;
    // The colour weight is reduced to the mean of its three components: (0.9, 0.6, 0.3) counts as
    // about 0.6.
    const float w = (weight.x + weight.y + weight.z) * 0.33333334f;
    const GeometrySourceEntry& hit = hierarchy[0];
    const ModuleSceneObject* object = hit.object;
    if (owner->is_enabled(GROUP_MATERIAL)) {
        const ModuleMaterial* material = self->m_material;
        // The material is chosen in order: the one given to pre_sample, then the link in the
        // shading table, then the object's own material for group s. An empty link falls back to
        // the object, but an s beyond the table's group count leaves named false and the material
        // group gets no entry.
        bool named = material != nullptr;
        if (!material) {
            if (self->m_shading) {
                if (s < self->m_shading->get_group_count(hit.index)) {
                    const ShadingGroupLinks* links = self->m_shading->get_links(hit.index, s);
                    material = links && links->material != ShadingGroupLinks::material_empty ? links->material
                                                                                              : (object ? object->get_material(s) : nullptr);
                    named = true;
                }
            } else {
                material = object ? object->get_material(s) : nullptr;
                named = true;
            }
        }
        if (named && material) {
            const CoreString name = material->get_object_name();
            if (!name.is_empty()) self->accumulate_object(GROUP_MATERIAL, name, w);
        }
    }
    if (owner->is_enabled(GROUP_ASSET) && object) {
        const CoreString name = object->get_object_name();
        if (!name.is_empty()) self->accumulate_object(GROUP_ASSET, name, w);
    }
    if (owner->is_enabled(GROUP_OBJECT) && object) {
        CoreString name = object->get_object_name();
        if (!name.is_empty()) {
            name += ".";
            name += object->get_shading_group(s);
            // Entry 0 is the hit itself, already named by object and shading group. The index of
            // each further level is appended, so instances of one object get separate ids when
            // those indices differ, while the asset group above keeps them under the plain object
            // name.
            for (unsigned int i = 1; i < hierarchy.get_count(); ++i) {
                name += ".";
                name += hierarchy[i].index;
            }
            self->accumulate_object(GROUP_OBJECT, name, w);
        }
    }
}

// Adds the current sample's hits, scaled by weight, to one pixel. The sample's hits are not
// consumed, so the same sample can be stored into several pixels before the next pre_sample. With
// a sample weight of 0.5 and a weight of 0.25 the pixel's entry grows by 0.125.
void CryptomatteBucketData::store_sample(const unsigned int& pixel, const float& weight)
{
    if (pixel >= MAX_BUCKET_PIXELS) return;
    for (GroupData& group : m_groups) {
        if (pixel >= group.pixel_hits.get_count()) continue;
        CoreVector<Hit>& hits = group.pixel_hits[pixel];
        for (const Hit& sample : group.sample_hits) {
            const float v = weight * sample.weight;
            // Id 0 is kept for the padding entries of post_bucket. The double comparison drops
            // zero and also NaN, for which both tests are false, so no NaN reaches the sort;
            // negative weights pass.
            if (sample.id == 0 || (!(v < 0.0f) && !(v > 0.0f))) continue;
            bool found = false;
            for (Hit& hit : hits)
                if (hit.id == sample.id) {
                    hit.weight += v;
                    found = true;
                    break;
                }
            if (!found) hits.add(Hit{sample.id, v});
        }
    }
}

// In-place quicksort by falling weight, with an explicit stack instead of recursion. Weights 2, 5,
// 1 with pivot 2: right stops at 5, which moves to the front, and the pivot lands in the middle,
// giving 5, 2, 1. Entries of equal weight may change their order.
void CryptomatteBucketData::sort_hits(Hit* hits, const unsigned int& count)
{
    if (count < 2) return;
    struct Range {
        unsigned int first, last;
    };
    Range stack[64];
    int top = 0;
    stack[top++] = Range{0, count - 1};
    while (top > 0) {
        Range r = stack[--top];
        while (r.first < r.last) {
            const Hit pivot = hits[r.first];
            unsigned int left = r.first, right = r.last;
            // The pivot's slot acts as a hole that is filled in turn from the right and the left.
            // Both scans stop at equal weights, and each move shifts an end, so runs of equal
            // values still terminate.
            while (left < right) {
                while (left < right && hits[right].weight < pivot.weight) --right;
                if (left < right) hits[left++] = hits[right];
                while (left < right && hits[left].weight > pivot.weight) ++left;
                if (left < right) hits[right--] = hits[left];
            }
            hits[left] = pivot;
            const bool has_low = left > r.first, has_high = left < r.last;
            const Range low{r.first, has_low ? left - 1 : r.first}, high{left + 1, r.last};
            if (has_low && has_high) {
                // Continues with the smaller part and stacks the larger. The range in hand at
                // least halves with each push, so a 32-bit count needs no more than about 32
                // entries and the 64 here are not exhausted.
                const bool low_smaller = low.last - low.first < high.last - high.first;
                if (top < 64) stack[top++] = low_smaller ? high : low;
                r = low_smaller ? low : high;
            } else if (has_low) {
                r = low;
            } else if (has_high) {
                r = high;
            } else {
                break;
            }
        }
    }
}

void CryptomatteBucketData::post_bucket(float** planes, const float* pixel_weights, const int& pixel_count)
{
    if (!planes) return;
    const CryptomatteImage* owner = dynamic_cast<const CryptomatteImage*>(get_object());
    // A negative count is treated as zero, and a large one is cut to the number of pixel lists
    // allocated.
    const unsigned int n = pixel_count < 0 ? 0u : std::min(unsigned(pixel_count), MAX_BUCKET_PIXELS);
    for (int g = 0; g < 3; ++g) {
        GroupData& group = m_groups[g];
        const unsigned int pixels = std::min(n, group.pixel_hits.get_count());
        for (unsigned int i = 0; i < pixels; ++i) {
            CoreVector<Hit>& hits = group.pixel_hits[i];
            sort_hits(hits.get_data(), hits.get_count());
            if (pixel_weights && pixel_weights[i] > 0.0f) {
                const float scale = 1.0f / pixel_weights[i];
                for (unsigned int k = 0; k < hits.get_count() && k < RANKS; ++k) hits[k].weight *= scale;
            }
            while (hits.get_count() < RANKS) hits.add(Hit{0u, 0.0f});
        }
        if (!owner) continue;
        for (int l = 0; l < 4; ++l) {
            int16_t slots[4];
            bool valid = true;
            for (int c = 0; c < 4; ++c) {
                slots[c] = owner->get_channel_slot(g, l, c);
                // The sign is tested first so that an invalid slot is not used as an index. A
                // layer is written only if all four of its channels have a plane; otherwise its
                // planes are left untouched.
                valid = valid && slots[c] >= 0 && planes[slots[c]];
            }
            if (!valid) continue;
            float* r = planes[slots[0]];
            float* gr = planes[slots[1]];
            float* b = planes[slots[2]];
            float* a = planes[slots[3]];
            for (unsigned int i = 0; i < pixels; ++i) {
                const CoreVector<Hit>& hits = group.pixel_hits[i];
                // Layer 0 holds sums over the pixel's hits rather than ranked pairs. Green and
                // blue shift the top 8 or 16 bits out of the id and scale the rest by 2^-32 to the
                // range 0 to 1: for id 0x00800000 green gets 0x80000000 / 2^32 = 0.5 times the
                // weight.
                if (l == 0) {
                    float sr = 0.0f, sg = 0.0f, sb = 0.0f, sa = 0.0f;
                    for (const Hit& hit : hits) {
                        sr += uint32_to_float32(hit.id) * hit.weight;
                        sg += float(uint32_t(hit.id << 8)) * 2.3283064e-10f * hit.weight;
                        sb += float(uint32_t(hit.id << 16)) * 2.3283064e-10f * hit.weight;
                        sa += hit.weight;
                    }
                    r[i] = sr;
                    gr[i] = sg;
                    b[i] = sb;
                    a[i] = sa;
                } else {
                    // Each later layer holds two ranks: layer 1 has hits 0 and 1, layer 2 has 2
                    // and 3, layer 3 has 4 and 5. This relies on the padding above to at least six
                    // entries, so RANKS must not drop below 6.
                    const Hit& first = hits[unsigned(2 * (l - 1))];
                    const Hit& second = hits[unsigned(2 * (l - 1) + 1)];
                    r[i] = uint32_to_float32(first.id);
                    gr[i] = first.weight;
                    b[i] = uint32_to_float32(second.id);
                    a[i] = second.weight;
                }
            }
        }
    }
}

// Returns the exact byte count that serialize will write, so the two have to change together. The
// 12 bytes are the three counts, and each name takes its length plus a zero byte. Without new
// names, or when the total does not fit in 32 bits, the result is 0 instead of a header alone.
unsigned int CryptomatteBucketData::pre_serialize(const ImageCacheBucket&)
{
    uint64_t size = 12;
    bool any = false;
    for (const GroupData& group : m_groups)
        for (const CoreString& name : group.new_names) {
            size += uint64_t(name.get_length()) + 1;
            any = true;
        }
    if (!any || size > 0xFFFFFFFFull) return 0;
    return static_cast<unsigned int>(size);
}

void CryptomatteBucketData::serialize(const ImageCacheBucket&, ImageCacheDataSerialize& out)
{
    for (const GroupData& group : m_groups) {
        const uint32_t count = group.new_names.get_count();
        // All three counts come before any name, since deserialize reads them as one 12-byte
        // block. They are written in the machine's own byte order.
        out.write(&count, 4);
    }
    const char nul = 0;
    for (const GroupData& group : m_groups)
        for (const CoreString& name : group.new_names) {
            out.write(name.get_data(), name.get_length());
            out.write(&nul, 1);
        }
}

// Merges this object's names into the caller's map without clearing it, so write_to can call it
// for one thread's data after another. The lock covers only this object's map; the target map
// needs protection by the caller if it is shared.
void CryptomatteBucketData::get_names(const AovCryptomatteGroup& group, CryptomatteNames& names) const
{
    NamesLock lock(m_names_lock);
    const CryptomatteNames& own = m_groups[group].names;
    for (auto it = own.begin(); it != own.end(); ++it) names.set(it.get_key(), it.get_value());
}
