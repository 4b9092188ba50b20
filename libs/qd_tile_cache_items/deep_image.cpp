/*
 * Collects deep samples (several depths a pixel) for one bucket at a time and turns them into
 * cache records that an EXR output can be built from. DeepImage holds the settings, taken from a
 * rendered object or from stored settings, and an index of the records read back; DeepBucketData
 * holds the sample lists, one for each channel and pixel. Before a bucket is cached, pre_serialize
 * sorts and merges the lists and returns the record size, then serialize writes that many bytes,
 * so the two run in that order on unchanged lists. On the way back, deserialize checks the head
 * and counts of a record and notes where it lies, leaving the sample values in the stream. Both
 * sides rely on the same channel sizes, which is_usable checks.
 */
#include "qd_tile_cache_items/deep_image.h"

#include <Imath/half.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "qd_appcore/app_base.h"
#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_system/sys_filesystem.h"
#include "qd_tile_cache/image_cache_canvas.h"

namespace {

ImageCacheSetting documented(const ImageCacheSetting& value, const char* doc, const bool& overridable)
{
    // The argument is const and may be a temporary, so the doc text and the flag go onto a copy.
    ImageCacheSetting setting(value);
    setting.set_doc(doc);
    setting.set_is_overridable(overridable);
    return setting;
}

// Up to this many samples a pixel is sorted through packed keys on the
// stack: the same order by Z, then ZBack (samples equal in both have no
// order of their own either way).
constexpr unsigned int SORT_BY_KEYS = 1024;

// A float's place in the order of floats as an unsigned integer (-0 as +0;
// NaNs get a place too, so the keys always sort).
inline uint32_t order_bits(const float& f)
{
    // Positive floats already sort as integers, so setting the top bit puts them above the
    // negatives; negatives sort backwards, so their bits are inverted. For example -2 gives
    // 0x3FFFFFFF, -1 gives 0x407FFFFF, 0 gives 0x80000000 and 1 gives 0xBF800000. Folding -0 into
    // +0 lets ZBack decide between samples whose Z differ only in the sign of zero.
    uint32_t u;
    std::memcpy(&u, &f, 4);
    if (u == 0x80000000u) u = 0;
    return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

// Sorts small (key, index) pairs instead of the samples, then gathers each list through the
// indices. lists[0] must be Z and lists[1] ZBack, and n must not exceed SORT_BY_KEYS, the size of
// both stack arrays.
void sort_by_keys(float* const* lists, const unsigned int& count, const unsigned int& n)
{
    struct Key {
        uint64_t order;
        uint32_t index;
    };
    // The keys are complete before any list is rewritten, because Z and ZBack are themselves among
    // the lists moved below.
    Key keys[SORT_BY_KEYS];
    for (unsigned int i = 0; i < n; ++i)
        keys[i] = Key{(uint64_t(order_bits(lists[0][i])) << 32) | order_bits(lists[1][i]), i};
    std::sort(keys, keys + n, [](const Key& a, const Key& b) { return a.order < b.order; });
    float moved[SORT_BY_KEYS];
    for (unsigned int l = 0; l < count; ++l) {
        // A list cannot be permuted straight onto itself without overwriting values still to be
        // read, hence the detour through moved.
        for (unsigned int i = 0; i < n; ++i) moved[i] = lists[l][keys[i].index];
        std::memcpy(lists[l], moved, 4 * size_t(n));
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// DeepImage

DeepImage::DeepImage()
    : m_merge_threshold(0.0f),
      m_max_samples(2147483647u),
      m_is_raw_samples(false),
      m_bytes_per_sample(0),
      m_compression_method(0),
      m_render_to_disk(false),
      m_max_samples_pp(0)
{
}

// The assignment sets each scalar that the default constructor initializes, so a member added to
// the class has to be added to both assignment operators as well.
DeepImage::DeepImage(const DeepImage& other) : ImageCacheObject(other) { *this = other; }

DeepImage::DeepImage(DeepImage&& other) noexcept : ImageCacheObject(other) { *this = std::move(other); }

// The base assignment is called on ImageCacheObjectBase directly and the canvas is then passed on
// through set_canvas. The index of records (m_deep_data) is copied too, so the copy refers to the
// same stream positions.
DeepImage& DeepImage::operator=(const DeepImage& other)
{
    if (this == &other) return *this;
    ImageCacheObjectBase::operator=(other);
    set_canvas(other.get_canvas());
    m_file_name = other.m_file_name;
    m_channel_names = other.m_channel_names;
    m_channel_pod_sizes = other.m_channel_pod_sizes;
    m_merge_threshold = other.m_merge_threshold;
    m_max_samples = other.m_max_samples;
    m_is_raw_samples = other.m_is_raw_samples;
    m_bytes_per_sample = other.m_bytes_per_sample;
    m_compression_method = other.m_compression_method;
    m_render_to_disk = other.m_render_to_disk;
    m_deep_data = other.m_deep_data;
    m_max_samples_pp = other.m_max_samples_pp;
    return *this;
}

DeepImage& DeepImage::operator=(DeepImage&& other) noexcept
{
    if (this == &other) return *this;
    ImageCacheObjectBase::operator=(std::move(other));
    set_canvas(other.get_canvas());
    m_file_name = std::move(other.m_file_name);
    m_channel_names = std::move(other.m_channel_names);
    m_channel_pod_sizes = std::move(other.m_channel_pod_sizes);
    m_merge_threshold = other.m_merge_threshold;
    m_max_samples = other.m_max_samples;
    m_is_raw_samples = other.m_is_raw_samples;
    m_bytes_per_sample = other.m_bytes_per_sample;
    m_compression_method = other.m_compression_method;
    m_render_to_disk = other.m_render_to_disk;
    m_deep_data = std::move(other.m_deep_data);
    m_max_samples_pp = other.m_max_samples_pp;
    return *this;
}

DeepImage::~DeepImage() = default;

ImageCacheObject* DeepImage::creator() { return new DeepImage(); }

// Pairs the two creators under one ID, so that an image of this kind gets DeepBucketData for its
// buckets; post_constructor there depends on it when it casts its object to DeepImage.
void DeepImage::register_image() { ImageCache::register_object(DeepImage::creator, DeepBucketData::creator, ID, "deep"); }

bool DeepImage::query() { return false; }

// Logs a canvas whose buckets exceed the fixed per-pixel arrays. An image without a canvas passes,
// as there is nothing to compare yet.
bool DeepImage::check_canvas() const
{
    const ImageCacheCanvas* canvas = get_canvas();
    if (canvas && canvas->get_max_bucket_pixel_count() > (long long)MAX_BUCKET_PIXELS) {
        CORE_LOG(1, "Deep: buckets of " << canvas->get_max_bucket_size() << " x " << canvas->get_max_bucket_size()
                                        << " pixels are more than deep output takes (64 x 64).\n");
        return false;
    }
    return true;
}

// Tells whether the channel layout can be used to compute record sizes. Three channels are Z,
// ZBack and A, six add R, G and B; with half precision their sizes add up to 4+4+2 = 10 or
// 4+4+2+2+2+2 = 16 bytes. The settings may come from a cache, so the stored sum is compared with
// the sizes. The canvas test is repeated here without a message, since this runs for each bucket.
bool DeepImage::is_usable() const
{
    const unsigned int n = m_channel_names.get_count();
    if ((n != 3 && n != 6) || m_channel_pod_sizes.get_count() != n) return false;
    int sum = 0;
    for (const int& size : m_channel_pod_sizes) {
        if (size != 2 && size != 4) return false;
        sum += size;
    }
    if (sum != m_bytes_per_sample) return false;
    const ImageCacheCanvas* canvas = get_canvas();
    return !canvas || canvas->get_max_bucket_pixel_count() <= (long long)MAX_BUCKET_PIXELS;
}

// Takes the settings from the live attribute values of the rendered object. It returns false when
// an attribute is missing, deep output is off or no file name is given; members set before that
// point keep their new values.
bool DeepImage::post_constructor(OfObject* object)
{
    if (!object) return false;
    if (!check_canvas()) return false;
    // The order matters: the code below picks the attributes by their index in this list.
    static const char* const names[] = {"enable_deep_output", "save_deep_data_as", "merge_threshold",
                                        "max_sample_count", "deep_output_raw_samples", "deep_output_data_precision",
                                        "deep_output_channels", "open_exr_output_compression_mode"};
    const OfAttr* attrs[8];
    for (int i = 0; i < 8; ++i) {
        attrs[i] = object->get_attribute(CoreString(names[i]));
        if (!attrs[i]) {
            CORE_LOG(1, "Deep: the rendered object has no attribute '" << names[i] << "'.\n");
            return false;
        }
    }
    m_render_to_disk = attrs[0]->get_bool(0, OfAttr::VALUE_PAGE_LIVE);
    if (!m_render_to_disk) return false;
    m_file_name = attrs[1]->get_string(0, OfAttr::VALUE_PAGE_LIVE, false);
    if (m_file_name.is_empty()) return false;
    m_merge_threshold = static_cast<float>(attrs[2]->get_double(0, OfAttr::VALUE_PAGE_LIVE));
    const int32_t max_samples = attrs[3]->get_long(0, OfAttr::VALUE_PAGE_LIVE);
    // Zero means no limit, which is kept as the largest positive int so that it survives being
    // stored as an int setting.
    m_max_samples = max_samples == 0 ? 2147483647u : uint32_t(max_samples);
    m_is_raw_samples = attrs[4]->get_bool(0, OfAttr::VALUE_PAGE_LIVE);
    const int precision = attrs[5]->get_long(0, OfAttr::VALUE_PAGE_LIVE) == 1 ? 4 : 2;
    // The short form is the first three entries of the channel list below, so Z, ZBack and A have
    // to stay in front.
    const unsigned int count = attrs[6]->get_long(0, OfAttr::VALUE_PAGE_LIVE) == 0 ? 6u : 3u;
    static const char* const channels[] = {"Z", "ZBack", "A", "R", "G", "B"};
    m_channel_names = CoreArray<CoreString>(count);
    m_channel_pod_sizes = CoreArray<int>(count);
    m_bytes_per_sample = 0;
    for (unsigned int c = 0; c < count; ++c) {
        m_channel_names[c] = channels[c];
        // The two depths stay 32-bit floats whatever precision is chosen; a half ends at 65504 and
        // has just 11 significant bits. The precision applies to alpha and colour.
        m_channel_pod_sizes[c] = c < 2 ? 4 : precision;
        m_bytes_per_sample += m_channel_pod_sizes[c];
    }
    m_compression_method = uint32_t(attrs[7]->get_long(0, OfAttr::VALUE_PAGE_LIVE));
    // Zero in the object's own setting falls back to the compression method of the application.
    if (m_compression_method == 0) m_compression_method = uint32_t(object->get_application().get_openexr_compression_method());
    return true;
}

// The keys and value types here are the ones fetch_settings looks up, so a change needs to be made
// in both. The output switch and the file name are the two settings marked as overridable.
void DeepImage::store_settings(ImageCacheObjectSettings& settings)
{
    CoreArray<int> sizes(m_channel_pod_sizes);
    settings.store("render_to_disk", documented(ImageCacheSetting(m_render_to_disk), "Save result to disk.", true));
    settings.store("file_name", documented(ImageCacheSetting(m_file_name), "Output file name", true));
    settings.store("channel_names", documented(ImageCacheSetting(m_channel_names), "", false));
    settings.store("channel_pod_sz", documented(ImageCacheSetting(sizes), "", false));
    settings.store("merge_threshold", documented(ImageCacheSetting(m_merge_threshold), "", false));
    settings.store("max_samples", documented(ImageCacheSetting(int(m_max_samples)), "", false));
    settings.store("is_raw_samples", documented(ImageCacheSetting(m_is_raw_samples), "", false));
    settings.store("nbytes_sample", documented(ImageCacheSetting(m_bytes_per_sample), "", false));
    settings.store("compression_method", documented(ImageCacheSetting(int(m_compression_method)), "", false));
}

// A key that is absent leaves its member as it was, so an object can be given a partial set of
// settings. The consistency of the result is tested at the end, after all the values are in.
void DeepImage::fetch_settings(const ImageCacheObjectSettings& settings)
{
    auto get = [&settings](const char* key) { return settings.get(CoreString(key)); };
    if (const ImageCacheSetting* s = get("render_to_disk")) s->get_value(m_render_to_disk);
    if (const ImageCacheSetting* s = get("file_name")) s->get_value(m_file_name);
    if (const ImageCacheSetting* s = get("channel_names"))
        if (s->get_type() == ImageCacheSetting::TYPE_STRING_ARRAY) s->get_value(m_channel_names);
    if (const ImageCacheSetting* s = get("channel_pod_sz")) {
        // The elements are copied as raw memory into ints, so the setting has to be an array of
        // 4-byte values.
        if (s->is_pod_array() && s->get_type_size() == 4) {
            CoreArray<int> sizes(s->get_element_count());
            if (sizes.get_count() && s->get_block()) std::memcpy(sizes.get_data(), s->get_block(), 4 * size_t(sizes.get_count()));
            m_channel_pod_sizes = std::move(sizes);
        }
    }
    if (const ImageCacheSetting* s = get("merge_threshold")) s->get_value(m_merge_threshold);
    if (const ImageCacheSetting* s = get("max_samples")) {
        int value = 0;
        // Zero or a negative value is read as no limit, matching post_constructor's treatment of
        // zero.
        if (s->get_value(value)) m_max_samples = value <= 0 ? 2147483647u : uint32_t(value);
    }
    if (const ImageCacheSetting* s = get("is_raw_samples")) s->get_value(m_is_raw_samples);
    if (const ImageCacheSetting* s = get("nbytes_sample")) s->get_value(m_bytes_per_sample);
    if (const ImageCacheSetting* s = get("compression_method")) {
        int value = 0;
        if (s->get_value(value)) m_compression_method = uint32_t(value);
    }
    // Forces the exr extension. A dot counts as the start of an extension only after the last
    // slash: "out/deep.tif" becomes "out/deep.exr", while "shot.v2/deep" keeps its folder name and
    // becomes "shot.v2/deep.exr".
    if (!m_file_name.is_empty() && SysFilesystem::get_file_extension(m_file_name) != "exr") {
        const unsigned int slash = m_file_name.rev_find('/');
        const unsigned int dot = m_file_name.rev_find('.');
        if (dot != CoreString::npos && (slash == CoreString::npos || dot > slash)) m_file_name = m_file_name.sub_string(0, dot);
        m_file_name += ".exr";
    }
    // A canvas that is too large has been logged already; returning here keeps the message about
    // channel sizes from being given for the wrong reason.
    if (!check_canvas()) return;
    if (!is_usable() && m_channel_names.get_count())
        CORE_LOG(1, "Deep: '" << get_name() << "': " << m_bytes_per_sample << " bytes a sample do not match its "
                              << m_channel_names.get_count() << " channels.\n");
}

// deserialize only ever raises this maximum, so it has to start from zero before a new pass over
// the records.
void DeepImage::pre_deserialize() { m_max_samples_pp = 0; }

// Checks one record and adds it to the index without loading its samples. Returning false leaves
// the index entry and the maximum untouched. The record is the one serialize writes: total and
// largest count, one count a pixel, then the sample values.
bool DeepImage::deserialize(const ImageCacheBucket& bucket, ImageCacheDataStream& stream)
{
    // The index 0xFFFFFFFF has to be refused because the table is grown to index + 1, which would
    // wrap to zero.
    if (!is_usable() || bucket.index == 0xFFFFFFFFu) return false;
    uint32_t head[2];
    ImageCacheDataSerialize window(reinterpret_cast<char*>(head), 8);
    if (stream.get_length() < 8 || !stream.read(window)) return false;
    // Taken after the two head values and before the counts, so the stored position points at the
    // count table, and the stored length is the record less those 8 bytes.
    const uint32_t position = stream.get_position();
    const uint64_t n = bucket.get_pixel_count();
    // The record holds what its head says: one count a pixel adding up to
    // the total, none above the largest, and exactly the samples counted.
    if (n == 0 || n > MAX_BUCKET_PIXELS) return false;
    // The bucket must lie wholly inside the data region. The right and lower edges are added up in
    // 64 bits, as position plus size could overflow an int.
    if (const ImageCacheCanvas* canvas = get_canvas()) {
        const RUzuzVec4<int>& data = canvas->get_data_region();
        const RUzuzVec4<int>& r = bucket.rect;
        if (r.x < data.x || r.y < data.y || int64_t(r.x) + r.z > int64_t(data.x) + data.z ||
            int64_t(r.y) + r.w > int64_t(data.y) + data.w)
            return false;
    }
    uint32_t counts[MAX_BUCKET_PIXELS];
    ImageCacheDataSerialize count_window(reinterpret_cast<char*>(counts), static_cast<unsigned int>(4 * n));
    if (!stream.read(count_window)) return false;
    // Up to 4096 counts of 32 bits each are added, which can pass 32 bits, so a 64-bit sum keeps a
    // wrapped total from matching the head.
    uint64_t sum = 0;
    uint32_t largest = 0;
    for (uint64_t p = 0; p < n; ++p) {
        sum += counts[p];
        if (counts[p] > largest) largest = counts[p];
    }
    // For two pixels with 3 and 1 samples of 16 bytes, the head must say 4 in total and at least 3
    // as the largest, and the length must be 8 + 4*2 + 16*4 = 80 bytes.
    if (sum != head[0] || largest > head[1] ||
        uint64_t(stream.get_length()) != 8 + 4 * n + uint64_t(m_bytes_per_sample) * sum)
        return false;
    // The table grows to the highest index seen, so buckets may arrive in any order. Running out
    // of memory here rejects the record instead of letting the exception escape.
    if (bucket.index >= m_deep_data.get_count()) {
        try {
            m_deep_data.set_count(bucket.index + 1);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    // A later record of the same bucket replaces the earlier entry, while the maximum over the
    // image stays at the highest value met.
    m_deep_data[bucket.index] = DeepData{head[0], head[1], position, stream.get_length() - 8};
    if (head[1] > m_max_samples_pp) m_max_samples_pp = head[1];
    return true;
}

// Gives one line such as "[Z ZBack A ] [ 32bit 32bit 16bit ] -> deep.exr".
bool DeepImage::get_target_description(CoreString& out)
{
    auto pod = [](const int& size) {
        switch (size) {
            case 0: return "NULL";
            case 1: return "8bit";
            case 2: return "16bit";
            case 4: return "32bit";
            default: return "BAD";
        }
    };
    out = "[";
    for (const CoreString& name : m_channel_names) {
        out += name;
        out += " ";
    }
    out += "] [ ";
    for (const int& size : m_channel_pod_sizes) {
        out += pod(size);
        out += " ";
    }
    out += "] -> ";
    out += m_file_name;
    out += "\n";
    return true;
}

// ---------------------------------------------------------------------------
// DeepBucketData

DeepBucketData::DeepBucketData() : m_channel_count(0), m_sample_count(0), m_max_samples_pp(0) {}

DeepBucketData::DeepBucketData(const DeepBucketData& other) : DeepBucketData() { *this = other; }

// Copies the sample lists and their totals; the base class part is not assigned.
DeepBucketData& DeepBucketData::operator=(const DeepBucketData& other)
{
    if (this == &other) return *this;
    for (unsigned int i = 0; i < DeepImage::MAX_CHANNELS * DeepImage::MAX_BUCKET_PIXELS; ++i) m_lists[i] = other.m_lists[i];
    m_channel_count = other.m_channel_count;
    m_sample_count = other.m_sample_count;
    m_max_samples_pp = other.m_max_samples_pp;
    return *this;
}

DeepBucketData::~DeepBucketData() = default;

ImageCacheBucketData* DeepBucketData::creator() { return new DeepBucketData(); }

// Needs the owning object to be set already. A count of zero, for a foreign owner or too many
// channels, makes get_channel_data return null and pre_serialize return 0, which keeps indexing
// inside m_lists.
void DeepBucketData::post_constructor()
{
    const DeepImage* owner = dynamic_cast<const DeepImage*>(get_object());
    m_channel_count = owner ? owner->get_channel_count() : 0u;
    if (m_channel_count > DeepImage::MAX_CHANNELS) m_channel_count = 0;
}

// The lists lie channel after channel with a fixed stride of MAX_BUCKET_PIXELS, whatever the real
// bucket size: channel 2 of pixel 10 is list 2*4096 + 10 = 8202. The result points to the list of
// pixel 0 of the channel.
CoreVector<float>* DeepBucketData::get_channel_data(const int& channel)
{
    if (channel < 0 || unsigned(channel) >= m_channel_count) return nullptr;
    return m_lists + size_t(channel) * DeepImage::MAX_BUCKET_PIXELS;
}

bool DeepBucketData::is_raw_samples() const
{
    const DeepImage* owner = dynamic_cast<const DeepImage*>(get_object());
    return owner && owner->is_raw_samples();
}

// Empties the lists of the first pixel_count pixels in all possible channels, not just those in
// use. A negative count clears nothing and a large one is cut to the array size.
void DeepBucketData::clear(const int& pixel_count)
{
    const unsigned int n = pixel_count < 0 ? 0u : std::min(unsigned(pixel_count), DeepImage::MAX_BUCKET_PIXELS);
    for (unsigned int c = 0; c < DeepImage::MAX_CHANNELS; ++c)
        for (unsigned int p = 0; p < n; ++p) m_lists[c * DeepImage::MAX_BUCKET_PIXELS + p].clear();
}

// Sorts one pixel's samples by Z, then ZBack, nearest first, and carries the other channels along.
// Short lists go through packed keys; longer ones use a quicksort with its own stack, so depth of
// recursion is no concern. Nothing happens when Z and ZBack differ in length.
void DeepBucketData::sort_samples(CoreVector<float>& z, CoreVector<float>& zback, CoreVector<float>** others,
                                  const unsigned int& other_count)
{
    const unsigned int n = z.get_count();
    if (n < 2 || zback.get_count() != n) return;
    // Every list that moves with the samples, Z and ZBack first.
    float* lists[2 + MAX_OTHERS];
    unsigned int count = 0;
    lists[count++] = z.get_data();
    lists[count++] = zback.get_data();
    // A list that is missing or of another length is left out and keeps its order, as moving it by
    // these indices could run past its end.
    for (unsigned int o = 0; o < other_count && count < 2 + MAX_OTHERS; ++o)
        if (others[o] && others[o]->get_count() == n) lists[count++] = others[o]->get_data();
    if (n <= SORT_BY_KEYS) {
        sort_by_keys(lists, count, n);
        return;
    }
    const float* zs = lists[0];
    const float* zbs = lists[1];
    auto move = [&](const unsigned int& to, const unsigned int& from) {
        for (unsigned int l = 0; l < count; ++l) lists[l][to] = lists[l][from];
    };
    // Ranges still to sort; the smaller part is sorted first, so the stack
    // holds about log2(n) ranges.
    struct Range {
        unsigned int first, last;
    };
    Range stack[256];
    int top = 0;
    stack[top++] = Range{0, n - 1};
    float pivot[2 + MAX_OTHERS];
    while (top > 0) {
        Range r = stack[--top];
        while (r.first < r.last) {
            // The first sample is the pivot; samples move into the hole it left.
            for (unsigned int l = 0; l < count; ++l) pivot[l] = lists[l][r.first];
            const float pz = pivot[0], pzb = pivot[1];
            unsigned int left = r.first, right = r.last;
            // The hole starts at left. A sample that belongs before the pivot is moved from the
            // right into it, which opens a hole on the right, and so on in turn until both ends
            // meet. With Z of 3, 1, 5: 5 stays, 1 moves to the front, and the pivot 3 fills the
            // hole in the middle.
            while (left < right) {
                while (left < right && (zs[right] > pz || (zs[right] == pz && zbs[right] > pzb))) --right;
                if (left < right) move(left++, right);
                while (left < right && (zs[left] < pz || (zs[left] == pz && zbs[left] <= pzb))) ++left;
                if (left < right) move(right--, left);
            }
            for (unsigned int l = 0; l < count; ++l) lists[l][left] = pivot[l];
            const bool has_low = left > r.first, has_high = left < r.last;
            const Range low{r.first, has_low ? left - 1 : r.first}, high{left + 1, r.last};
            if (has_low && has_high) {
                // The larger part waits on the stack and the loop goes on with the smaller, which
                // is at most half the range; this is what bounds the stack.
                const bool low_smaller = low.last - low.first < high.last - high.first;
                if (top < 256) stack[top++] = low_smaller ? high : low;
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

// Turns contributions that add up along the ray into the values an "over" composite expects, by
// dividing each by what is still visible in front of it. Alphas 0.5, 0.25, 0.25 become 0.5, 0.5,
// 1: over gives 0.5, 0.75 and 1 again. lists[0] is alpha and the next three are colours, which may
// be null. The samples must be sorted by depth first.
void DeepBucketData::prep_for_comp(CoreVector<float>** lists)
{
    if (!lists || !lists[0]) return;
    CoreVector<float>& a = *lists[0];
    const unsigned int n = a.get_count();
    if (n < 2) return;
    double acc = a[0];
    // Stops once the pixel is practically opaque, where 1 - acc nears zero and the division would
    // blow up; samples behind that point keep their values.
    for (unsigned int i = 1; i < n && acc < 0.99999999; ++i) {
        const double s = 1.0 / (1.0 - acc);
        acc += a[i];
        a[i] = float(a[i] * s);
        for (int c = 1; c < 4; ++c)
            if (lists[c] && lists[c]->get_count() == n) (*lists[c])[i] = float((*lists[c])[i] * s);
    }
}

// Joins neighbouring samples that lie closer than threshold in both Z and ZBack, and keeps at most
// max_samples. It needs sorted lists and alpha as others[0], with values prepared by
// prep_for_comp.
void DeepBucketData::merge_samples(CoreVector<float>& z, CoreVector<float>& zback, CoreVector<float>** others,
                                   const unsigned int& other_count, const float& threshold, const unsigned int& max_samples)
{
    const unsigned int n = z.get_count();
    if (n == 0 || zback.get_count() != n || other_count == 0 || other_count > MAX_OTHERS) return;
    float* lists[MAX_OTHERS];
    for (unsigned int o = 0; o < other_count; ++o) {
        if (!others[o] || others[o]->get_count() != n) return;
        lists[o] = others[o]->get_data();
    }
    float* zs = z.get_data();
    float* zbs = zback.get_data();
    float* alpha = lists[0];
    // In place: output sample k is written over input k or earlier.
    float zf = -3.4028235e38f, zb = -3.4028235e38f;
    unsigned int out = 0;
    for (unsigned int i = 0; i < n; ++i) {
        if (out >= max_samples) break;
        // Distances are measured from the first sample of the group, not the previous one, so a
        // long run of close samples does not collapse into one. With a threshold of 0.1 and Z =
        // ZBack = 1.00, 1.05, 1.12, the second joins the first and the third starts a new sample.
        // A threshold of zero merges nothing, since sorted finite depths never differ by less.
        if (out == 0 || zs[i] - zf >= threshold || zbs[i] - zb >= threshold) {
            zf = zs[out] = zs[i];
            zb = zbs[out] = zbs[i];
            for (unsigned int o = 0; o < other_count; ++o) lists[o][out] = lists[o][i];
            ++out;
            continue;
        }
        const unsigned int k = out - 1;
        // The weight is taken before the loop because alpha is the first list to change; the
        // colours must be blended with the same old alpha.
        const float w = 1.0f - alpha[k];
        for (unsigned int o = 0; o < other_count; ++o) lists[o][k] += w * lists[o][i];
    }
    z.set_count(out);
    zback.set_count(out);
    for (unsigned int o = 0; o < other_count; ++o) others[o]->set_count(out);
}

// Prepares the samples for writing and returns the record size in bytes, or 0 for nothing to
// cache. The lists are changed in place, so this is meant for one call per filled bucket: a second
// one would rescale the alphas and colours again.
unsigned int DeepBucketData::pre_serialize(const ImageCacheBucket& bucket)
{
    // Cleared first, so that after any early return serialize sees no samples and writes nothing.
    m_sample_count = 0;
    m_max_samples_pp = 0;
    const DeepImage* owner = dynamic_cast<const DeepImage*>(get_object());
    const unsigned int n = bucket.get_pixel_count();
    // The channel count was copied when this data was set up; if the owner's layout has changed
    // since, the lists no longer match it.
    if (!owner || !owner->is_usable() || owner->get_channel_count() != m_channel_count || m_channel_count < 3) return 0;
    if (n > DeepImage::MAX_BUCKET_PIXELS) {
        CORE_LOG(1, "Deep: a bucket of " << n << " pixels is more than deep output takes (4096).\n");
        return 0;
    }
    const unsigned int P = DeepImage::MAX_BUCKET_PIXELS;
    bool any = false;
    for (unsigned int p = 0; p < n && !any; ++p) any = m_lists[p].get_count() > 0;
    if (!any) return 0;
    const unsigned int others_count = m_channel_count - 2;
    const unsigned int limit = owner->get_max_samples() > 0 ? owner->get_max_samples() : 2147483647u;
    uint64_t total = 0;
    for (unsigned int p = 0; p < n; ++p) {
        CoreVector<float>* others[DeepImage::MAX_CHANNELS];
        for (unsigned int c = 2; c < m_channel_count; ++c) others[c - 2] = &m_lists[c * P + p];
        // Lists of unequal lengths cannot be one pixel's samples: the pixel keeps none.
        const unsigned int count = m_lists[p].get_count();
        bool equal = m_lists[P + p].get_count() == count;
        for (unsigned int o = 0; o < others_count; ++o) equal = equal && others[o]->get_count() == count;
        if (!equal) {
            // Z is emptied along with the rest, because serialize takes the count of each pixel
            // from the Z list.
            for (unsigned int c = 0; c < m_channel_count; ++c) m_lists[c * P + p].set_count(0);
            continue;
        }
        sort_samples(m_lists[p], m_lists[P + p], others, others_count);
        // Raw samples are sorted but neither rescaled nor merged, and the sample limit does not
        // apply to them either.
        if (!owner->is_raw_samples()) {
            CoreVector<float>* comp[4] = {others[0], others_count > 1 ? others[1] : nullptr,
                                         others_count > 2 ? others[2] : nullptr, others_count > 3 ? others[3] : nullptr};
            prep_for_comp(comp);
            merge_samples(m_lists[p], m_lists[P + p], others, others_count, owner->get_merge_threshold(), limit);
        }
        const uint32_t samples = m_lists[p].get_count();
        total += samples;
        if (samples > m_max_samples_pp) m_max_samples_pp = samples;
    }
    // Computed in 64 bits so that a size beyond the 32-bit length can be noticed below. It has to
    // agree byte for byte with what serialize writes and deserialize expects.
    const uint64_t size = uint64_t(owner->get_bytes_per_sample()) * total + 4ull * n + 8;
    if (total == 0 || total > 0xFFFFFFFFull || size > 0xFFFFFFFFull) {
        if (total) CORE_LOG(1, "Deep: a bucket of " << total << " samples is too large to be cached.\n");
        m_max_samples_pp = 0;
        return 0;
    }
    m_sample_count = uint32_t(total);
    return static_cast<unsigned int>(size);
}

// Writes the record sized by the preceding pre_serialize. The values are grouped by channel: all
// pixels of Z, then all of ZBack and so on, so a reader finds a pixel's samples by adding up the
// counts before it.
void DeepBucketData::serialize(const ImageCacheBucket& bucket, ImageCacheDataSerialize& out)
{
    const DeepImage* owner = dynamic_cast<const DeepImage*>(get_object());
    if (!owner || m_sample_count == 0) return;
    const unsigned int n = std::min(bucket.get_pixel_count(), DeepImage::MAX_BUCKET_PIXELS);
    const unsigned int P = DeepImage::MAX_BUCKET_PIXELS;
    const uint32_t head[2] = {m_sample_count, m_max_samples_pp};
    out.write(head, 8);
    for (unsigned int p = 0; p < n; ++p) {
        const uint32_t count = m_lists[p].get_count();
        out.write(&count, 4);
    }
    for (unsigned int c = 0; c < m_channel_count; ++c) {
        const bool half = owner->get_channel_pod_size(int(c)) == 2;
        for (unsigned int p = 0; p < n; ++p) {
            const CoreVector<float>& list = m_lists[c * P + p];
            if (!half) {
                out.write(list.get_data(), 4u * list.get_count());
                continue;
            }
            for (const float& v : list) {
                // Lists are kept as floats up to here so that sorting and merging work at full
                // precision. A value too large for a half becomes infinity.
                const uint16_t h = Imath::half(v).bits();
                out.write(&h, 2);
            }
        }
    }
}
