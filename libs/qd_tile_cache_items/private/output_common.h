#pragma once
// Internal to the writers of the cache objects: the EXR header every output
// part starts from, the cache metadata as header attributes, the
// header-setter form of the metadata interface, and files written beside
// their target and renamed over it only when complete.

#include <OpenEXR/ImfCompression.h>
#include <OpenEXR/ImfHeader.h>

#include "qd_base/core_string.h"
#include "qd_tile_cache/image_cache_canvas.h"
#include "qd_tile_cache/image_cache_setting.h"
#include "qd_tile_cache_items/meta_data_setter.h"

namespace tile_cache_output {

// Inserts string attributes into a header.
class MetaDataSetterEXR final : public MetaDataSetter {
public:
    explicit MetaDataSetterEXR(Imf::Header* header) : m_header(header) {}
    void set_value(const char* name, const char* value) override;

private:
    Imf::Header* m_header;
};

Imf::Compression get_compression(const unsigned int& method);

// Windows, ratio, screen window, line order, compression, type, the DWA
// level (DWA only) and the unrendered pixel count (only when above 0).
Imf::Header make_exr_header(const ImageCacheCanvas& canvas, const unsigned int& method, const float& dwa_level);

// Each entry of the table as the attribute of its name: strings, single
// ints, floats and doubles, 16 floats as a 4x4 matrix; other types are
// left out, and so is a name the header holds already or one the file
// format keeps for itself (metadata cannot change what the writer set).
void copy_metadata_to_exr_header(const ImageCacheMetadata& metadata, Imf::Header& header);

// The canvas's metadata with a "comment" string.
ImageCacheMetadata get_output_metadata(const ImageCacheCanvas& canvas, const CoreString& comment);

// A new empty file beside target with its extension, into temporary;
// false (logged) when target exists but is not a regular file, or when no
// file can be made.
bool begin_file(const CoreString& target, CoreString& temporary);
// Renames the written temporary file over target (keeping the target's
// permissions); false (logged) leaves the target as it was. The temporary
// file is gone afterwards either way.
bool commit_file(CoreString& temporary, const CoreString& target);
void discard_file(CoreString& temporary);

}  // namespace tile_cache_output
