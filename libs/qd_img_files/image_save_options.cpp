/*
 * Carries the settings of one image save and gathers its metadata from two sources: parsed serial
 * text and the table of a canvas. Both sources append to the same array, so the order of the calls
 * sets the order of the items and decides which keys count as already present. The rest copies and
 * moves the record, with channel_names passed along as a bare pointer that is never freed here.
 */
#include "qd_img_files/image_save_options.h"

#include "qd_base/core_log.h"
#include "qd_img/image_canvas.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_value.h"

// The format starts as the enumeration's count, which is no real format, so a caller has to choose
// one before saving.
ImageSaveOptions::ImageSaveOptions()
    : pixel_aspect_ratio(1.0f),
      color_space("sRGB"),
      channel_names(nullptr),
      format(ImageIOFileFormat::SAVE_COUNT),
      compression(ImageIOFileFormat::COMPRESSION_PROJECT_PREFERENCES)
{
}

ImageSaveOptions::ImageSaveOptions(const ImageSaveOptions& other)
    : pixel_aspect_ratio(other.pixel_aspect_ratio),
      color_space(other.color_space),
      channel_names(other.channel_names),
      format(other.format),
      metadata(other.metadata),
      compression(other.compression)
{
}

ImageSaveOptions::ImageSaveOptions(ImageSaveOptions&& other) noexcept
    : pixel_aspect_ratio(other.pixel_aspect_ratio),
      color_space(std::move(other.color_space)),
      channel_names(other.channel_names),
      format(other.format),
      metadata(std::move(other.metadata)),
      compression(other.compression)
{
    // Leaves the source with an empty colour space and no metadata, whatever the moves left
    // behind. Its plain fields keep their values.
    other.color_space = CoreString();
    other.metadata = CoreArray<MetaData>();
}

ImageSaveOptions::~ImageSaveOptions() = default;

ImageSaveOptions& ImageSaveOptions::operator=(const ImageSaveOptions& other)
{
    if (this == &other) return *this;
    pixel_aspect_ratio = other.pixel_aspect_ratio;
    color_space = other.color_space;
    channel_names = other.channel_names;
    format = other.format;
    metadata = other.metadata;
    compression = other.compression;
    return *this;
}

ImageSaveOptions& ImageSaveOptions::operator=(ImageSaveOptions&& other) noexcept
{
    // Needed for more than speed: on a self-move the clearing of other.metadata below would throw
    // away this record's own items.
    if (this == &other) return *this;
    pixel_aspect_ratio = other.pixel_aspect_ratio;
    color_space = std::move(other.color_space);
    channel_names = other.channel_names;
    format = other.format;
    metadata = std::move(other.metadata);
    other.metadata = CoreArray<MetaData>();
    compression = other.compression;
    return *this;
}

// Parses the text into entries and gives each a slot at the same offset from the old end of the
// array, so entry i always lands in base + i. An empty text adds nothing, but with keep false the
// old items are gone all the same.
void ImageSaveOptions::fill_metadata(CoreString prefix, CoreString text, bool keep)
{
    if (!keep) metadata = CoreArray<MetaData>();
    if (text.is_empty()) return;

    ParserGroup group{CoreString()};
    group.set_text(text, default_parser_serial_version, nullptr);

    const unsigned int base = metadata.get_count();
    const unsigned int n = group.get_entry_count();
    // Grown once for all entries. Slots whose entry is missing or yields no value stay as they are
    // made here, empty.
    metadata.set_count(base + n);
    for (unsigned int i = 0; i < n; ++i) {
        const ParserEntry* entry = group.get_entry(i);
        if (!entry) continue;
        CoreVector<CoreVariant> values;
        for (unsigned int v = 0; v < entry->get_value_count(); ++v) {
            switch (entry->get_value_type(v)) {
            case ParserValue::TYPE_BOOL: values.add(CoreVariant(entry->get_bool(v))); break;
            case ParserValue::TYPE_CHAR:
                // Stored as an integer, the character's code.
                values.add(CoreVariant(static_cast<int>(entry->get_char(v))));
                break;
            case ParserValue::TYPE_INT: values.add(CoreVariant(entry->get_int(v))); break;
            case ParserValue::TYPE_DOUBLE:
                // "nan" reads as a double but is no number: refused, the rest kept.
                if (!entry->is_value_double(v)) {
                    CORE_LOG_WARNING("Ignoring value " << v << " of shading variable " << entry->get_name()
                                                       << " : not a number.\n");
                    // Leaves the switch, not the loop over the values: 1, nan, 2 gives the two
                    // values 1 and 2.
                    break;
                }
                values.add(CoreVariant(entry->get_double(v)));
                break;
            case ParserValue::TYPE_STRING: values.add(CoreVariant(entry->get_string(v))); break;
            // Values of other types are dropped without a message; if nothing else is left, the
            // entry is reported below.
            default: break;
            }
        }
        const CoreString& name = entry->get_name();
        if (values.get_count() == 0) {
            CORE_LOG_WARNING("Ignoring shading variable " << name << " : no valid values.\n");
            continue;
        }
        CoreString key = name;
        // Searches the whole array, so a key also clashes with earlier entries of the same text.
        // With the prefix "render", a second "gamma" is stored as "render_gamma" and the first
        // keeps its name.
        for (unsigned int k = 0; k < metadata.get_count(); ++k) {
            if (metadata[k].name == name) {
                key = prefix;
                key += "_";
                key += name;
                break;
            }
        }
        metadata[base + i].name = std::move(key);
        metadata[base + i].values = std::move(values);
    }
}

// Takes the keys as they stand, without a prefix. Called before fill_metadata() with keep true, it
// makes the canvas's names the ones that stay and the text's names the ones that get the prefix.
void ImageSaveOptions::add_image_canvas_meta_data(const ImageCanvas& canvas)
{
    const ImageCanvas::MetaData& table = canvas.get_meta_data();
    const unsigned int base = metadata.get_count();
    metadata.set_count(base + table.get_count());
    unsigned int i = base;
    // The slot index and the iterator advance together, so the slots made above are filled
    // exactly.
    for (auto it = table.begin(); it != table.end(); ++it, ++i) {
        metadata[i].name = it.get_key();
        metadata[i].values = it.get_value();
    }
}
