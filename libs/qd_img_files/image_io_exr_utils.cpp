/*
 * Stores the metadata of the save options as OpenEXR header attributes, and maps compression
 * methods to OpenEXR values and those to short texts. add_metadata_to_header passes the items in
 * order to add_item, which picks the attribute by the item's name first, then by the type of its
 * first value and the number of values. A standard exception ends only the item that raised it,
 * and the loop goes on with the next.
 */
#include "qd_img_files/image_io_exr_utils.h"

#include <exception>
#include <string>

#include <Imath/ImathMatrix.h>
#include <Imath/ImathVec.h>
#include <OpenEXR/ImfDoubleAttribute.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfMatrixAttribute.h>
#include <OpenEXR/ImfStandardAttributes.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfVecAttribute.h>

#include "qd_base/core_log.h"

namespace {

// Goes by the stored type, not the content: a string "12" is not numeric and is stored as text.
bool is_numeric(const CoreVariant& v)
{
    switch (v.get_type()) {
    case CoreVariant::TYPE_INT:
    case CoreVariant::TYPE_UINT:
    case CoreVariant::TYPE_LONG_LONG:
    case CoreVariant::TYPE_ULONG_LONG:
    case CoreVariant::TYPE_DOUBLE: return true;
    default: return false;
    }
}

// Row by row; the caller checks that 16 values are there.
Imath::M44f matrix44(const CoreVector<CoreVariant>& values)
{
    // Value r * 4 + c goes to row r, column c, so value 6 lands in m[1][2]. Doubles are narrowed
    // to float.
    Imath::M44f m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] = static_cast<float>(values[unsigned(r * 4 + c)].to_double());
    return m;
}

void add_item(Imf::Header& header, const ImageSaveOptions::MetaData& item)
{
    const CoreVector<CoreVariant>& values = item.values;
    const std::string name(item.name.get_data(), item.name.get_length());
    // Tested before the empty check, so an empty matrix item gets the warning with a count of 0.
    // Values past the sixteenth are ignored.
    if (name == "worldToCamera" || name == "worldToNDC") {
        // The attributes hold a whole 4 x 4 matrix.
        if (values.get_count() < 16) {
            CORE_LOG_WARNING("OpenEXR header: '" << item.name << "' needs 16 values, it has " << values.get_count()
                                                 << "; not stored.\n");
            return;
        }
        if (name == "worldToCamera") Imf::addWorldToCamera(header, matrix44(values));
        else Imf::addWorldToNDC(header, matrix44(values));
        return;
    }
    // values[0] is read below, so an empty item has to leave here.
    if (values.get_count() == 0) {
        CORE_LOG_INFO("No custom metadata\n");
        return;
    }
    // OpenEXR's standard attribute is named "comments", and the text is stored under that name.
    // Only the first value is used, converted to text whatever its type.
    if (name == "comment") {
        const CoreString text = values[0].to_string();
        Imf::addComments(header, std::string(text.get_data(), text.get_length()));
        return;
    }
    const CoreVariant& first = values[0];
    if (is_numeric(first)) {
        auto v = [&](unsigned int i) { return static_cast<float>(values[i].to_double()); };
        // The count picks the attribute type. A single number stays a double, while vectors and
        // matrices hold floats: 16777217 is exact alone but becomes 16777216 inside a vector.
        switch (values.get_count()) {
        case 1: header.insert(name, Imf::DoubleAttribute(values[0].to_double())); break;
        case 2: header.insert(name, Imf::V2fAttribute(Imath::V2f(v(0), v(1)))); break;
        case 3: header.insert(name, Imf::V3fAttribute(Imath::V3f(v(0), v(1), v(2)))); break;
        case 9:
            header.insert(name, Imf::M33fAttribute(Imath::M33f(v(0), v(1), v(2), v(3), v(4), v(5), v(6), v(7), v(8))));
            break;
        case 16: header.insert(name, Imf::M44fAttribute(matrix44(values))); break;
        // Other counts, such as 4, store nothing and log nothing.
        default: break;
        }
    } else if (first.get_type() == CoreVariant::TYPE_STRING) {
        const CoreString& text = first.get_string();
        header.insert(name, Imf::StringAttribute(std::string(text.get_data(), text.get_length())));
    }
}

}  // namespace

void ImageIOExrUtils::add_metadata_to_header(Imf::Header* header, const CoreArray<ImageSaveOptions::MetaData>& metadata)
{
    if (!header) return;
    for (unsigned int i = 0; i < metadata.get_count(); ++i) {
        const ImageSaveOptions::MetaData& item = metadata[i];
        try {
            add_item(*header, item);
        } catch (const std::exception& e) {
            // OpenEXR refuses an attribute whose name is taken by another type.
            CORE_LOG_WARNING("OpenEXR header: metadata '" << item.name << "' skipped: " << e.what() << "\n");
        }
    }
}

Imf::Compression ImageIOExrUtils::get_compression_type(int method)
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

const char* ImageIOExrUtils::get_compression_description(Imf::Compression compression)
{
    // Indexed by the OpenEXR value, which is one less than the method number from 1 up: method 4
    // gives ZIP_COMPRESSION, which is 3, and its text is at index 3.
    static const char* const texts[] = {"none",
                                        "run-length encoding",
                                        "zip, individual scanlines",
                                        "zip, multi-scanline blocks",
                                        "piz",
                                        "pxr24",
                                        "b44",
                                        "b44a",
                                        "dwa, small scanline blocks",
                                        "dwa, medium scanline blocks"};
    const int i = static_cast<int>(compression);
    // The 10 is the length of the table and must change with it.
    return i >= 0 && i < 10 ? texts[i] : texts[0];
}
