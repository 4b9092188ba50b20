/*
 * Answers questions about image formats from constant tables indexed by enum values, and builds
 * dialog filter texts and output file names. The lookups by enum value test the range first and
 * fall back to "unknown_format" or 0, so a bad value does not read past a table. The filter texts
 * are assembled from the same rows. The list of supported extensions is the shared state that
 * changes at run time; it is filled on demand under a lock.
 */
#include "qd_img_files/image_io_file_format.h"

#include <atomic>
#include <string>

#include <OpenImageIO/imageio.h>

#include "qd_system/sys_filesystem.h"
#include "qd_system/sys_lock.h"

namespace {

const char* const s_unknown = "unknown_format";

// One readable format. The extensions are a comma list without spaces or dots, because split_list
// only cuts at the commas.
struct LoadRow {
    const char* name;
    const char* extensions;
};
// Row order must follow the Load enum. LOAD_COUNT fixes the length, so an enum value added without
// a row would leave null texts that still pass is_load.
const LoadRow s_load[ImageIOFileFormat::LOAD_COUNT] = {
    {"Open EXR", "exr,sxr"}, {"Jpeg", "jpg,jpeg"}, {"Bitmap", "bmp"},      {"Targa", "tga"},
    {"Png", "png"},          {"Tiff", "tif,tiff"}, {"Tx", "tx,txt,tex"}, {"HDR", "hdr"}};

// One format for saving. The short name tells rows apart where the extensions are the same, as for
// 8-bit and 16-bit PNG; bytes is the size of one channel's sample.
struct SaveRow {
    const char* name;
    const char* short_name;
    const char* extensions;
    unsigned int bytes;
};
const SaveRow s_save[ImageIOFileFormat::SAVE_COUNT] = {
    {"Open EXR (16bit)", "exr16", "exr", 2}, {"Open EXR (32bit)", "exr32", "exr", 4},
    {"Jpeg", "jpg", "jpg,jpeg", 1},          {"Bitmap", "bmp", "bmp", 1},
    {"Targa", "tga", "tga", 1},              {"Png (8bit)", "png8", "png", 1},
    {"Png (16bit)", "png16", "png", 2},      {"Tiff (8bit)", "tiff8", "tif,tiff", 1},
    {"Tiff (16bit)", "tiff16", "tif,tiff", 2}, {"Tiff (32bit)", "tiff32", "tif,tiff", 4}};

// Entries must stay in the order of OpenExrCompressionMethod, whose value is the index.
const char* const s_compression[ImageIOFileFormat::COMPRESSION_COUNT] = {
    "Use project preferences", "No Compression",    "RLE Compression",  "ZIPS Compression",
    "ZIP Compression",         "PIZ Compression",   "PXR24 Compression", "B44 Compression",
    "B44A Compression",        "DWAA Compression",  "DWAB Compression"};

bool is_load(const ImageIOFileFormat::Load& f) { return f >= 0 && f < ImageIOFileFormat::LOAD_COUNT; }
bool is_save(const ImageIOFileFormat::Save& f) { return f >= 0 && f < ImageIOFileFormat::SAVE_COUNT; }

CoreVector<CoreString> split_list(const char* list) { return CoreString(list).split(","); }

CoreVector<CoreString> unknown_list()
{
    CoreVector<CoreString> result;
    result.add(CoreString(s_unknown));
    return result;
}

// The list "tif", "tiff" appends "*.{tif,tiff}".
void append_braced(CoreString& text, const CoreVector<CoreString>& extensions)
{
    text += "*.{";
    text += CoreString::join(extensions, CoreBasicString(","));
    text += "}";
}

CoreVector<CoreString> s_supported;
// Set after s_supported has been assigned. The release store pairs with the acquire load in
// get_supported_extensions, so a thread that reads true also sees the filled list.
std::atomic<bool> s_supported_filled{false};
SysThreadLock s_supported_lock;

}  // namespace

const CoreClassInfo& ImageIOFileFormat::class_info()
{
    static const CoreClassInfo* s_info = CoreClassInfo::new_class(
        "ImageIOFileFormat", &ImageIOFileFormat::___class_destructor__, &CoreBaseType::class_info(), nullptr);
    return *s_info;
}
CORE_IMPLEMENT_CLASS_DESTRUCTOR(ImageIOFileFormat)

const char* ImageIOFileFormat::get_load_name(const Load& format) { return is_load(format) ? s_load[format].name : s_unknown; }

const char* ImageIOFileFormat::get_save_name(const Save& format) { return is_save(format) ? s_save[format].name : s_unknown; }

const char* ImageIOFileFormat::get_short_name(const Save& format)
{
    return is_save(format) ? s_save[format].short_name : s_unknown;
}

const char* ImageIOFileFormat::get_compression_name(const OpenExrCompressionMethod& method)
{
    return method >= 0 && method < COMPRESSION_COUNT ? s_compression[method] : s_unknown;
}

CoreVector<CoreString> ImageIOFileFormat::get_load_extensions(const Load& format)
{
    return is_load(format) ? split_list(s_load[format].extensions) : unknown_list();
}

CoreVector<CoreString> ImageIOFileFormat::get_save_extensions(const Save& format)
{
    return is_save(format) ? split_list(s_save[format].extensions) : unknown_list();
}

unsigned int ImageIOFileFormat::get_bytes_per_channel(const Save& format) { return is_save(format) ? s_save[format].bytes : 0; }

ImageIOFileFormat::Save ImageIOFileFormat::get_save_from_short_name(const CoreString& name)
{
    const CoreString key = name.get_lower_case();
    // Separate from s_save because it also takes the "tif" spellings; a new short name has to be
    // added here too. "TIF16" is lowered to "tif16" and gives SAVE_TIFF_16.
    const struct {
        const char* text;
        Save format;
    } names[] = {{"exr16", SAVE_EXR_16},   {"exr32", SAVE_EXR_32},   {"jpg", SAVE_JPEG},      {"bmp", SAVE_BITMAP},
                 {"tga", SAVE_TARGA},      {"png8", SAVE_PNG_8},     {"png16", SAVE_PNG_16},  {"tiff8", SAVE_TIFF_8},
                 {"tif8", SAVE_TIFF_8},    {"tiff16", SAVE_TIFF_16}, {"tif16", SAVE_TIFF_16}, {"tiff32", SAVE_TIFF_32},
                 {"tif32", SAVE_TIFF_32}};
    for (const auto& entry : names)
        if (key == entry.text) return entry.format;
    // SAVE_COUNT fails is_save, so looking it up gives "unknown_format" and 0 bytes.
    return SAVE_COUNT;
}

CoreString ImageIOFileFormat::get_extension_file_filters_for_open_file()
{
    CoreVector<CoreString> known;
    for (int f = 0; f < LOAD_COUNT; ++f)
        for (const CoreString& extension : get_load_extensions(static_cast<Load>(f))) known.add_unique(extension);
    // Each line is a label, a tab and a pattern. The first covers all load extensions, each listed
    // once.
    CoreString text("Known Files\t");
    append_braced(text, known);
    for (int f = 0; f < LOAD_COUNT; ++f) {
        text += "\n";
        text += s_load[f].name;
        text += "\t";
        append_braced(text, get_load_extensions(static_cast<Load>(f)));
    }
    return text;
}

CoreString ImageIOFileFormat::get_extension_file_filters_for_save_file()
{
    CoreString text;
    // Entries follow the Save enum, so an entry's position equals its value. Some share a pattern,
    // as the two PNG entries do.
    for (int f = 0; f < SAVE_COUNT; ++f) {
        if (f > 0) text += "\n";
        text += s_save[f].name;
        text += "\t";
        append_braced(text, get_save_extensions(static_cast<Save>(f)));
    }
    return text;
}

CoreVector<CoreString>& ImageIOFileFormat::get_supported_extensions()
{
    if (s_supported_filled.load(std::memory_order_acquire)) return s_supported;
    s_supported_lock.lock(SysThreadLockBase::DURATION_MEDIUM);
    // Tested again under the lock, as another thread may have filled the list while this one
    // waited.
    if (!s_supported_filled.load(std::memory_order_relaxed)) {
        std::string list;
        if (OIIO::getattribute("extension_list", list) && !list.empty()) {
            CoreVector<CoreString> extensions;
            // OpenImageIO separates its "format:ext,ext" groups by semicolons:
            // "tiff:tif,tiff;png:png" gives tif, tiff and png. A group without a colon is skipped.
            for (const CoreString& format : CoreString(list.c_str()).split(";")) {
                const CoreVector<CoreString> parts = format.split(":");
                if (parts.get_count() > 1)
                    for (const CoreString& extension : parts[1].split(",")) extensions.add(extension);
            }
            s_supported = extensions;
            s_supported_filled.store(true, std::memory_order_release);
        }
    }
    s_supported_lock.unlock();
    return s_supported;
}

CoreString ImageIOFileFormat::construct_layer_file_name(const CoreString& path, const CoreString& layer)
{
    const CoreString folder = SysFilesystem::get_folder(path);
    const CoreString name = SysFilesystem::get_filename(path);
    CoreVector<CoreString> parts = name.split(".");
    // Leaving here also keeps the count - 1 below from wrapping around at zero.
    if (parts.is_empty()) return CoreString();
    unsigned int insert_at = 0;
    // Searches backwards for the last numeric part: "beauty.0001.exr" with layer "diffuse" gives
    // "beauty_diffuse.0001.exr". Without a number the layer goes on the first part. Part 0 is not
    // tested, as nothing precedes it, so "0001.exr" gives "0001_diffuse.exr".
    for (unsigned int k = parts.get_count() - 1; k >= 1; --k) {
        if (parts[k].is_number()) {
            insert_at = k - 1;
            break;
        }
    }
    if (!layer.is_empty()) {
        parts[insert_at] += "_";
        parts[insert_at] += layer;
    }
    const CoreString joined = CoreString::join(parts, CoreBasicString("."));
    // A bare file name stays relative.
    if (name.get_length() == path.get_length()) return joined;
    return folder + SysFilesystem::get_folder_separator() + joined;
}

CoreString ImageIOFileFormat::construct_tile_file_name(const CoreString& path, int x, int y)
{
    // Concatenated, not formatted: the path may hold '%' and be of any length.
    CoreString result(path);
    // One trailing dot is dropped, so "out." and "out" give the same result.
    if (!result.is_empty() && result[result.get_length() - 1] == '.') result.set_length(result.get_length() - 1);
    const std::string xs = std::to_string(x);
    std::string ys = std::to_string(y);
    // The digits of x without its sign. y is padded to this width but not cut: x 10, y 3 gives
    // "10-03", and x 5, y 12 gives "5-12".
    const size_t digits = xs.size() - (x < 0 ? 1 : 0);
    const bool negative = y < 0;
    // The sign comes off before the padding and goes back after it, so y -3 beside x 10 becomes
    // "-03", not "0-3".
    if (negative) ys.erase(0, 1);
    if (ys.size() < digits) ys.insert(0, digits - ys.size(), '0');
    if (negative) ys.insert(0, 1, '-');
    result += ".tilex";
    result += xs.c_str();
    result += "-";
    result += ys.c_str();
    // The result ends in a dot, so an extension can be appended directly.
    result += ".";
    return result;
}
