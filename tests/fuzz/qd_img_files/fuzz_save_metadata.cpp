// Arbitrary text as the metadata of a save: read into items twice (the
// second time every key meets the first call's), then stored in an EXR
// header. Nothing throws, and every item follows the text's entries.
#include <cstdlib>
#include <exception>
#include <string>

#include <OpenEXR/ImfBoxAttribute.h>
#include <OpenEXR/ImfChannelListAttribute.h>
#include <OpenEXR/ImfCompressionAttribute.h>
#include <OpenEXR/ImfHeader.h>

#include "../qd_text_parser/fuzz_common.h"
#include "qd_img_files/image_io_exr_utils.h"
#include "qd_img_files/image_save_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    if (size > 1 << 16) return 0;
    const CoreString text(std::string(reinterpret_cast<const char*>(data), size).c_str());
    ImageSaveOptions options;
    options.fill_metadata(CoreString("layer"), text, true);
    const unsigned int first = options.metadata.get_count();
    options.fill_metadata(CoreString("layer"), text, true);
    if (options.metadata.get_count() != 2 * first) std::abort();
    for (unsigned int i = 0; i < options.metadata.get_count(); ++i) {
        const ImageSaveOptions::MetaData& item = options.metadata[i];
        // A hole has neither a name nor values.
        if (item.name.is_empty() != (item.values.get_count() == 0)) std::abort();
    }
    try {
        Imf::Header header(64, 32);
        ImageIOExrUtils::add_metadata_to_header(&header, options.metadata);
        // The standard attributes keep their types.
        header.typedAttribute<Imf::CompressionAttribute>("compression");
        header.typedAttribute<Imf::Box2iAttribute>("dataWindow");
        header.typedAttribute<Imf::ChannelListAttribute>("channels");
    } catch (const std::exception&) {
        std::abort();
    }
    return 0;
}
