/*
 * Holds what EXR writers share: building headers, carrying metadata into them and replacing the
 * output file through a temporary one. Structural attributes go into a header before the metadata
 * is copied, because the copy skips names already present. On the file side, begin_file creates
 * the temporary file, the caller writes it under that name, and commit_file or discard_file ends
 * the sequence. The temporary's name is the state passed between them: empty means there is
 * nothing to remove.
 */
#include "qd_tile_cache_items/private/output_common.h"

#include <OpenEXR/ImfDoubleAttribute.h>
#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfMatrixAttribute.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfStringAttribute.h>

#include <cstring>

#include "qd_base/core_log.h"
#include "qd_system/sys_file.h"
#include "qd_system/sys_file_tools.h"
#include "qd_system/sys_filesystem.h"

namespace tile_cache_output {

namespace {

// Attributes the library reads as structure of the file.
bool is_reserved_name(const CoreString& name)
{
    // A metadata entry under one of these names could be mistaken for the file's own structure or
    // state; query_target, for one, reads qd_nremaining_pixels as a sign of an unfinished image.
    static const char* const names[] = {"name", "type", "version", "chunkCount", "tiles", "maxSamplesPerPixel",
                                        "view", "multiView", "qd_nremaining_pixels", "dwaCompressionLevel"};
    for (const char* reserved : names)
        if (name == reserved) return true;
    return false;
}

}  // namespace

void MetaDataSetterEXR::set_value(const char* name, const char* value)
{
    // OpenEXR throws on an empty attribute name, so such a call is ignored.
    if (!m_header || !name || !*name) return;
    m_header->insert(name, Imf::StringAttribute(value ? value : ""));
}

// Numbers outside 2 to 10, so also 0 and 1, mean no compression. The result is not matched to the
// kind of file: the deep writer has to replace the methods that deep files do not take.
Imf::Compression get_compression(const unsigned int& method)
{
    switch (method) {
        case 2: return Imf::RLE_COMPRESSION;
        case 3: return Imf::ZIPS_COMPRESSION;
        case 4: return Imf::ZIP_COMPRESSION;
        case 5: return Imf::PIZ_COMPRESSION;
        case 6: return Imf::PXR24_COMPRESSION;
        case 7: return Imf::B44_COMPRESSION;
        case 8: return Imf::B44A_COMPRESSION;
        case 9: return Imf::DWAA_COMPRESSION;
        case 10: return Imf::DWAB_COMPRESSION;
        default: return Imf::NO_COMPRESSION;
    }
}

Imf::Header make_exr_header(const ImageCacheCanvas& canvas, const unsigned int& method, const float& dwa_level)
{
    auto box = [](const RUzuzVec4<int>& r) {
        return Imath::Box2i(Imath::V2i(r.x, r.y), Imath::V2i(r.x + r.z - 1, r.y + r.w - 1));
    };
    const Imf::Compression compression = get_compression(method);
    Imf::Header header(box(canvas.get_display_region()), box(canvas.get_data_region()), canvas.get_pixel_aspect_ratio(),
                       Imath::V2f(0.0f, 0.0f), 1.0f, Imf::INCREASING_Y, compression);
    header.setType(Imf::SCANLINEIMAGE);
    // The level has a meaning only for the two DWA methods, so other headers go without it.
    if (compression == Imf::DWAA_COMPRESSION || compression == Imf::DWAB_COMPRESSION)
        header.insert("dwaCompressionLevel", Imf::FloatAttribute(dwa_level));
    const unsigned int remaining = canvas.get_progress_remaining();
    if (remaining > 0) header.insert("qd_nremaining_pixels", Imf::IntAttribute(int(remaining)));
    return header;
}

void copy_metadata_to_exr_header(const ImageCacheMetadata& metadata, Imf::Header& header)
{
    const ImageCacheSettingTable& table = metadata.get_table();
    for (auto it = table.begin(); it != table.end(); ++it) {
        const CoreString& name = it.get_key();
        const ImageCacheSetting& setting = it.get_value();
        // Inserting a name that is already there would replace its value, or throw if the types
        // differ, so the header's own entry wins.
        if (name.is_empty() || is_reserved_name(name) || header.find(name.get_data()) != header.end()) continue;
        const char* key = name.get_data();
        switch (setting.get_type()) {
            case ImageCacheSetting::TYPE_STRING: {
                CoreString text;
                setting.get_value(text);
                header.insert(key, Imf::StringAttribute(text.get_data()));
                break;
            }
            case ImageCacheSetting::TYPE_INT: {
                int value = 0;
                setting.get_value(value);
                header.insert(key, Imf::IntAttribute(value));
                break;
            }
            case ImageCacheSetting::TYPE_FLOAT: {
                float value = 0.0f;
                setting.get_value(value);
                header.insert(key, Imf::FloatAttribute(value));
                break;
            }
            case ImageCacheSetting::TYPE_DOUBLE: {
                double value = 0.0;
                setting.get_value(value);
                header.insert(key, Imf::DoubleAttribute(value));
                break;
            }
            case ImageCacheSetting::TYPE_FLOAT_ARRAY:
                // Only 16 four-byte elements form a matrix, the first four becoming its first row.
                // Arrays of another size and the types not listed here are left out of the header.
                if (setting.get_element_count() == 16 && setting.get_type_size() == 4 && setting.get_block()) {
                    float m[16];
                    std::memcpy(m, setting.get_block(), sizeof(m));
                    header.insert(key, Imf::M44fAttribute(Imath::M44f(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8],
                                                                      m[9], m[10], m[11], m[12], m[13], m[14], m[15])));
                }
                break;
            default: break;
        }
    }
}

ImageCacheMetadata get_output_metadata(const ImageCacheCanvas& canvas, const CoreString& comment)
{
    ImageCacheMetadata metadata(canvas.get_metadata());
    metadata.add("comment", ImageCacheSetting(comment));
    return metadata;
}

// Creates and closes an empty file beside the target and returns its name for the writer to open.
// On failure the name stays empty, so a later discard_file does nothing.
bool begin_file(const CoreString& target, CoreString& temporary)
{
    temporary = CoreString();
    const bool exists = SysFilesystem::file_exists(target) || SysFilesystem::folder_exists(target);
    if (exists && !SysFilesystem::is_regular_file(target)) {
        CORE_LOG(1, "'" << target << "' is not a regular file: it is not replaced.\n");
        return false;
    }
    // Using the target's own folder keeps the later rename within one directory. A bare file name
    // gives an empty folder, which becomes "./"; that must be settled first, as the next line
    // looks at the last character.
    CoreString folder = SysFilesystem::get_folder(target);
    if (folder.is_empty()) folder = CoreString(".");
    if (folder.get_data()[folder.get_length() - 1] != '/') folder += "/";
    SysFile file;
    if (!SysFileTools::generate_tmp_file(file, folder, SysFilesystem::get_file_extension(target), SysFile::FILE_MODE_WRITE,
                                         SysFile::FILE_TYPE_BINARY)) {
        CORE_LOG(1, "Cannot create a temporary file beside '" << target << "'.\n");
        return false;
    }
    temporary = file.get_filename();
    file.close();
    return true;
}

bool commit_file(CoreString& temporary, const CoreString& target)
{
    // Checked again, since the path may have changed while the file was being written.
    const bool exists = SysFilesystem::file_exists(target) || SysFilesystem::folder_exists(target);
    if (exists && !SysFilesystem::is_regular_file(target)) {
        CORE_LOG(1, "'" << target << "' is not a regular file: it is not replaced.\n");
        discard_file(temporary);
        return false;
    }
    unsigned int mode = 0;
    // A replaced file passes its permissions on; if they cannot be read, as for a new target, the
    // defaults for new files apply. They are set before the rename so that the target does not
    // appear with the temporary file's permissions.
    if (!SysFilesystem::get_file_permissions(target, mode)) mode = SysFilesystem::get_new_file_permissions();
    SysFilesystem::set_file_permissions(temporary, mode);
    if (!SysFilesystem::rename_file(temporary, target)) {
        CORE_LOG(1, "Cannot replace '" << target << "' with the written file.\n");
        discard_file(temporary);
        return false;
    }
    // The file now belongs to the target; clearing the name keeps a later discard_file from acting
    // on it.
    temporary = CoreString();
    return true;
}

// Clears the name after removal, so calling it twice is harmless.
void discard_file(CoreString& temporary)
{
    if (temporary.is_empty()) return;
    SysFilesystem::remove_file(temporary);
    temporary = CoreString();
}

}  // namespace tile_cache_output
