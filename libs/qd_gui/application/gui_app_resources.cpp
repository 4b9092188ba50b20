// The application's shared resources: colour tags from their file, the
// default view transform and the colour-picker space with the converter
// that shows linear colours on screen, recent script files, placeholder
// icons and the input device to assume.
#include <memory>

#include "qd_base/core_log.h"
#include "qd_color/color_io.h"
#include "qd_color/color_io_converter.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/private/gui_app_colortags.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/private/gui_pictures.h"
#include "qd_gui/item_views/gui_item_draw.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_file.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_value.h"

namespace {

const char* const s_event_display_color_space_name_changed = "EVT_ID_APPLICATION_DISPLAY_COLOR_SPACE_NAME_CHANGED";
const char* const s_event_color_picker_color_space_name_changed =
    "EVT_ID_APPLICATION_COLOR_PICKER_COLOR_SPACE_NAME_CHANGED";

// A whole number or a double other than NaN.
bool is_number(const ParserEntry& entry, const unsigned int& i) { return entry.is_value_double(i); }

// The group an entry holds, or null.
const ParserGroup* group_of(ParserEntry& entry) { return entry.is_group() ? entry.get_group(0) : nullptr; }

// Reads one key into the tag; false when malformed (nothing written).
bool read_key(ParserEntry& key, GuiAppColorTag& tag)
{
    const CoreString& name = key.get_name();
    const unsigned int count = key.get_value_count();
    if (name == "tip") {
        if (count != 1 || key.get_value_type(0) != ParserValue::TYPE_STRING) return false;
        tag.tip = key.get_string(0);
        return true;
    }
    if (name == "weight") {
        // Both 2 and 2.5 are accepted as a weight, since the test asks for a number and not for
        // one type.
        if (count != 1 || !is_number(key, 0)) return false;
        tag.weight = key.get_double(0);
        return true;
    }
    if (name == "color") {
        if (count != 3) return false;
        // A channel that is no integer of a byte's range would wrap.
        int channels[3];
        // All three channels are checked before the tag is touched. For 255, 128, 300 the third
        // one fails, and the tag keeps the colour it had instead of a half-written one.
        for (unsigned int i = 0; i < 3; ++i) {
            if (key.get_value_type(i) != ParserValue::TYPE_INT) return false;
            channels[i] = key.get_int(i);
            if (channels[i] < 0 || channels[i] > 255) return false;
        }
        tag.color = RUzuzVec3<unsigned char>(static_cast<unsigned char>(channels[0]),
                                             static_cast<unsigned char>(channels[1]),
                                             static_cast<unsigned char>(channels[2]));
        return true;
    }
    // A key with an unknown name counts as malformed too, so the caller warns about it.
    return false;
}

} // namespace

// Expects a group "color_tags" that holds one group per tag, each with the keys tip, weight and
// color. It fails only when that outer group is missing or is no group; a malformed key costs a
// warning, not the tag.
bool gui_app_read_colortags(const ParserGroup& root, std::vector<GuiAppColorTag>& out)
{
    out.clear();
    ParserEntry* tags_entry = root.get_entry(CoreString("color_tags"));
    const ParserGroup* tags = tags_entry ? group_of(*tags_entry) : nullptr;
    if (!tags) return false;
    // Lives outside the loop, so a tag starts from the values of the tag before it. If the first
    // sets a weight of 2 and the second gives only a colour, the second is stored with weight 2 as
    // well.
    GuiAppColorTag current;
    for (unsigned int t = 0; t < tags->get_entry_count(); ++t) {
        ParserEntry* entry = tags->get_entry(t);
        const ParserGroup* keys = entry ? group_of(*entry) : nullptr;
        // Plain values between the tag groups are passed over without a warning.
        if (!keys) continue;
        for (unsigned int k = 0; k < keys->get_entry_count(); ++k) {
            ParserEntry* key = keys->get_entry(k);
            if (!key) continue;
            if (!read_key(*key, current)) CORE_LOG_WARNING("inconsistent entry " << key->get_name() << "\n");
        }
        // The tag's name is that of its group, not of a key inside it.
        current.name = entry->get_name();
        out.push_back(current);
    }
    return true;
}

// ---- Colour tags -------------------------------------------------------------------------------------

bool GuiApp::load_colortag_config_file(const CoreString& path)
{
    ParserFile file;
    if (!file.read(path, CoreString(), nullptr)) {
        CORE_LOG_WARNING("Failed to open tags file : '" << path << "'.\n");
        return false;
    }
    // Cleared only once the file has been read, so an unreadable path keeps the tags in use. A
    // readable file without a tags group, however, leaves no tags at all.
    GuiItemDraw::clear_colortags();
    std::vector<GuiAppColorTag> tags;
    if (!gui_app_read_colortags(file.get_root(), tags)) {
        CORE_LOG_WARNING("Failed to open tags file : '" << path << "'.\n");
        return false;
    }
    for (const GuiAppColorTag& tag : tags) GuiItemDraw::create_colortag(tag.name, tag.tip, tag.color, tag.weight);
    return true;
}

// The variable stays in the returned text; it is not expanded here.
CoreString GuiApp::get_default_colortag_config_file_path() { return "$ORVANTA_BIN_DIR/color_tags.cfg"; }

CoreString GuiApp::get_default_brush_preset_file_path() { return "$ORVANTA_BIN_DIR/brush_presets.cfg"; }

// ---- Recent scripts and placeholders -------------------------------------------------------------------

CoreArray<CoreString> GuiApp::get_recent_script_files() const
{
    const CoreVector<CoreString> items = m_recent_script_files.get_values();
    CoreArray<CoreString> out;
    // The array must have its full size before the loop writes to it by index.
    out.set_count(items.get_count());
    for (unsigned int i = 0; i < items.get_count(); ++i) out[i] = items[i];
    return out;
}

// Made on first use and shared by all callers for the rest of the run, so get_placeholder_icon()
// can remember which labels it has already reported.
CoreSet<CoreString>& GuiApp::get_placeholder_labels()
{
    static CoreSet<CoreString> s_labels;
    return s_labels;
}

// Returns the same "unknown" picture whatever the label. The label serves for the log: its first
// use gives a warning, and repeated drawing with the same label stays silent. The icon is static,
// so the reference stays valid.
const GuiIcon& GuiApp::get_placeholder_icon(const CoreString& label)
{
    CoreSet<CoreString>& labels = get_placeholder_labels();
    if (!labels.contains(label)) {
        labels.add(label);
        CORE_LOG_WARNING("Placeholder icon found (" << label << ")\n");
    }
    static const GuiIcon s_icon(gui_picture_blocks(GuiPicture::unknown));
    return s_icon;
}

// ---- Colour management ----------------------------------------------------------------------------------

bool GuiApp::convert_linear_to_default(RUzuzVec4<float>& color)
{
    // No converter before on_start: the colour stays as it is.
    if (!m_linear_to_default_converter) return false;
    return m_linear_to_default_converter->convert_pixel(color);
}

// Settles on a view transform in this order: the name itself if such a view exists, its conversion
// if it is a legacy colour space, and the configuration's default view if neither gives a name. An
// empty name changes nothing.
void GuiApp::set_default_view_transform(CoreBasicString name)
{
    if (name.is_empty()) return;
    const CoreString previous = m_default_view_transform;
    CoreString value;
    if (ColorIO::display_view_exists(name)) {
        value = name;
    } else {
        const CoreString converted = ColorIO::convert_legacy_preferences_display_color_space_to_display_view(name);
        // Built-in legacy names are converted without a warning. For other names, a conversion
        // that is empty or equal to the name counts as no match; value then stays empty and the
        // default below takes over.
        if (ColorIO::is_legacy_builtin_color_space(name)) {
            value = converted;
        } else if (!converted.is_empty() && !(converted == name)) {
            value = converted;
            CORE_LOG_WARNING("Color Management: legacy default display color space '"
                             << name << "' was automatically migrated to view transform '" << converted
                             << "' (same color space). Please validate this change in the preferences.\n");
        }
        if (value.is_empty()) {
            value = ColorIO::get_default_display_view();
            CORE_LOG_WARNING("Color Management: view transform '"
                             << name << "' from preferences doesn't exist in the current configuration. "
                             << "Defaulting to '" << value << "'.\n");
        }
    }
    // Stored before the event is raised and the converter is set up, because listeners may ask for
    // it and configure_linear_to_default_converter() reads the member.
    m_default_view_transform = value;
    // The comparison uses the resolved name, so two spellings that lead to the same view raise no
    // event and build no new converter.
    if (value == previous) return;
    raise_event(s_event_display_color_space_name_changed);
    if (m_linear_to_default_converter) configure_linear_to_default_converter();
}

void GuiApp::configure_linear_to_default_converter()
{
    // A converter works with the configuration manager there was when it
    // was made: a fresh one follows the current configuration. It knows
    // colour spaces by their full names.
    m_linear_to_default_converter = std::make_unique<ColorIOConverter>();
    const CoreString source = ColorIO::get_full_color_space_name(ColorIO::get_default_color_space_name());
    m_linear_to_default_converter->configure_for_display(source, m_default_view_transform);
}

// An empty name and "0" are ignored. Other names are stored without a comparison, so the event is
// raised even when the same name is set again.
void GuiApp::set_color_picker_color_space(const CoreString& name)
{
    if (name.is_empty() || name == "0") return;
    m_color_picker_color_space = name;
    raise_event(s_event_color_picker_color_space_name_changed);
}

// With raw set, the stored name comes back as it is, which suits saving it. Otherwise the default
// marker is replaced by the space it stands for at the moment of the call, so a changed default is
// followed.
const CoreString& GuiApp::get_color_picker_color_space_name(bool raw) const
{
    if (!raw && m_color_picker_color_space == ColorIO::s_default_color_picking)
        return ColorIO::get_default_color_picker_space_name();
    return m_color_picker_color_space;
}

// ---- Input ------------------------------------------------------------------------------------------------

Gui::DeviceId GuiApp::get_input_device_type()
{
    const Gui::DeviceId detected = Gui::get_device_type();
    switch (get_input_device_mode()) {
    case INPUT_DEVICE_MODE_FORCE_MOUSE: return Gui::DEVICE_MOUSE;
    // Forcing a tablet only turns a detected mouse into a stylus. Another detected device is
    // reported as it is, so a more exact answer from the system is not lost.
    case INPUT_DEVICE_MODE_FORCE_TABLET: return detected == Gui::DEVICE_MOUSE ? Gui::DEVICE_STYLUS : detected;
    default: return detected;
    }
}
