// Colour decision lists: the CDL configuration, the CDL library and the
// ASC CDL files.
#include "qd_appcore/app_base.h"
#include "qd_base/core_log.h"
#include "qd_color/color_io.h"
#include "qd_color/color_io_manager.h"
#include "qd_color/private/color_support.h"
#include "qd_color/private/color_xml.h"
#include "qd_of/of_app.h"
#include "qd_of/of_enum.h"
#include "qd_system/sys_filesystem.h"

using color_support::log_ocio_exception;

namespace {

// Keeps a second OCIO configuration in which each CDL is a color space, and reads and writes the
// XML files that CDLs come from. Records flow from a caller's list or the library file into
// m_cdl_list and m_cdl_config, and from there into the names and the enum. Both rebuilds,
// set_orvanta_config and update_file_cdl_library_path, follow the same order: clear, declare the
// neutral default, add the custom records, refresh the enum. m_cdl_library remembers which records
// came from the library file, so that the next reload can take them out again.
const char* const s_no_cdl = "No CDL";
const char* const s_cdl_namespace = "urn:ASC:CDL:v1.2";

void node_missing(const char* node, const CoreString& path)
{
    CORE_LOG_ERROR("Node '" << node << "' not find in '" << path << "'.\n");
}

// The numbers of a text, split on blanks; up to count of them fill values
// (the others keep theirs), and any beyond are reported and ignored.
void read_numbers(const ColorXmlNode& node, float* values, const unsigned int& count, const CoreString& path)
{
    const CoreVector<CoreString> words = node.get_text().split(" \t\r\n");
    // A short text changes only the leading values: "1.2 0.9" for a slope sets the first two and
    // leaves the third as it was.
    for (unsigned int i = 0; i < words.get_count() && i < count; ++i) values[i] = static_cast<float>(words[i].to_double());
    if (words.get_count() > count)
        CORE_LOG_WARNING("Color Management: node '" << node.get_name() << "' in '" << path << "' holds more than " << count
                         << (count == 1 ? " number" : " numbers") << "; the rest was ignored.\n");
}

// The shortest text that reads back to the same floats, joined by a blank.
CoreString format_numbers(const float* values, const unsigned int& count)
{
    CoreString text;
    for (unsigned int i = 0; i < count; ++i) {
        // The blank goes before each number but the first, so 1, 0.5 and 2 give "1 0.5 2" with no
        // blank at the end.
        if (i) text += ' ';
        text += values[i];
    }
    return text;
}

// The node is passed by value but acts as a handle: children added here appear in the caller's
// document. The element names must match those looked up by build_CDL_from_file and
// read_CDL_from_XML, and the id written is the record's name.
void add_correction(ColorXmlNode correction, const ColorIOManager::ColorDecisionListDef& record)
{
    correction.add_attribute("id", record.name);
    ColorXmlNode sop = correction.add_child("SOPNode");
    sop.add_child("Slope").add_text(format_numbers(record.slope, 3));
    sop.add_child("Offset").add_text(format_numbers(record.offset, 3));
    sop.add_child("Power").add_text(format_numbers(record.power, 3));
    correction.add_child("SATNode").add_child("Saturation").add_text(format_numbers(&record.saturation, 1));
}

// Identity is the id together with the file. Neither the name nor the grading values count, so an
// edited record still matches its library entry.
bool same_source(const ColorIOManager::ColorDecisionListDef& a, const ColorIOManager::ColorDecisionListDef& b)
{
    return a.cdl_id == b.cdl_id && a.file == b.file;
}

}  // namespace

// Replaces m_cdl_config with one that holds just the neutral CDL. The result is published on
// failure too, so m_cdl_valid is set before each publish_cdl_config call.
bool ColorIOManager::init_default_CDL_orvanta_config()
{
    CoreString folder;
    const bool got_folder = m_app && m_app->request_temp_sub_folder("luts", folder);
    if (!got_folder) CORE_LOG_ERROR("Color Management: failed to create the temporary folder for the built-in CDL files.\n");
    m_cdl_config = OCIO::Config::Create();
    if (!got_folder) {
        m_cdl_valid = false;
        publish_cdl_config();
        return false;
    }
    m_cdl_config->setMajorVersion(1);
    m_cdl_config->setWorkingDir(folder.get_data());
    m_cdl_config->setSearchPath(folder.get_data());
    bool listed = false;
    // The default joins the list only when its name is absent, so repeated calls do not pile up
    // copies.
    for (const ColorDecisionListDef& def : m_cdl_list) listed = listed || def.name == s_default_CDL_name;
    if (!listed) {
        ColorDecisionListDef neutral;
        neutral.name = s_default_CDL_name;
        neutral.builtin = true;
        m_cdl_list.add(neutral);
    }
    try {
        OCIO::CDLTransformRcPtr transform = OCIO::CDLTransform::Create();
        transform->setID(s_default_CDL_name.get_data());
        // A CDL computes (in * slope + offset) ^ power and then applies saturation. With these
        // numbers 0.18 stays 0.18, so the default changes nothing.
        const double slope[3] = {1.0, 1.0, 1.0}, offset[3] = {0.0, 0.0, 0.0}, power[3] = {1.0, 1.0, 1.0};
        transform->setSlope(slope);
        transform->setOffset(offset);
        transform->setPower(power);
        transform->setSat(1.0);
        transform->setDirection(OCIO::TRANSFORM_DIR_FORWARD);
        OCIO::ColorSpaceRcPtr space = OCIO::ColorSpace::Create();
        space->setName(s_default_CDL_name.get_data());
        space->setBitDepth(OCIO::BIT_DEPTH_F32);
        space->setAllocation(OCIO::ALLOCATION_LG2);
        space->setTransform(transform, OCIO::COLORSPACE_DIR_FROM_REFERENCE);
        m_cdl_config->addColorSpace(space);
        // Comes after addColorSpace in the same try block: if the space cannot be added, no view
        // is left pointing at it.
        m_cdl_config->addDisplayView(BUILTIN_FAMILY.get_data(), transform->getID(), space->getName(), "");
    } catch (const OCIO::Exception& e) {
        log_ocio_exception(CoreLogHandler::LEVEL_ERROR, e);
    }
    m_cdl_valid = validate_ocio_config(m_cdl_config);
    publish_cdl_config();
    return m_cdl_valid;
}

// Adds the records to the configuration as it stands, without clearing it or touching m_cdl_list.
// The result is true in every case; records that fail are only logged.
bool ColorIOManager::add_custom_CDLs_to_orvanta_config(const CoreVector<ColorDecisionListDef>& records)
{
    if (!m_cdl_config) return true;
    for (const ColorDecisionListDef& record : records) {
        // The neutral default is declared by init_default_CDL_orvanta_config, which has to run
        // before this.
        if (record.builtin) continue;
        OCIO::CDLTransformRcPtr transform;
        try {
            // An existing file takes precedence over the values in the record, so edits to those
            // values have no effect while the file is there.
            if (!record.file.is_empty() && SysFilesystem::is_regular_file(record.file)) {
                const CoreString id =
                    SysFilesystem::get_file_extension(record.file) == CoreBasicString("ccc") ? record.cdl_id : CoreString();
                transform = OCIO::CDLTransform::CreateFromFile(record.file.get_data(), id.get_data());
            } else {
                // A record whose file has gone falls back to the values it holds.
                transform = OCIO::CDLTransform::Create();
                transform->setID(record.name.get_data());
                // OCIO takes doubles, so the stored floats are widened first.
                const double slope[3] = {record.slope[0], record.slope[1], record.slope[2]};
                const double offset[3] = {record.offset[0], record.offset[1], record.offset[2]};
                const double power[3] = {record.power[0], record.power[1], record.power[2]};
                transform->setSlope(slope);
                transform->setOffset(offset);
                transform->setPower(power);
                transform->setSat(record.saturation);
            }
            transform->setDirection(OCIO::TRANSFORM_DIR_FORWARD);
        } catch (const OCIO::Exception& e) {
            CORE_LOG_ERROR("Color Management: the custom CDL '" << record.name << "' has errors and was ignored.\n");
            log_ocio_exception(CoreLogHandler::LEVEL_ERROR, e);
            continue;
        }
        // An identical name is not a clash: addColorSpace then replaces the earlier space.
        // add_local_CDL depends on this when it adds the whole list again.
        const CoreString clash = color_support::find_case_clash(*m_cdl_config, record.name);
        if (!clash.is_empty()) {
            CORE_LOG_WARNING("Color Management: the custom CDL '" << record.name
                             << "' was ignored: its name differs only by case from '" << clash << "'.\n");
            continue;
        }
        try {
            OCIO::ColorSpaceRcPtr space = OCIO::ColorSpace::Create();
            space->setName(record.name.get_data());
            space->setTransform(transform, OCIO::COLORSPACE_DIR_FROM_REFERENCE);
            // No view is added here; update_CDL_enums_and_lists takes its names from the color
            // spaces, not from the views.
            m_cdl_config->addColorSpace(space);
        } catch (const OCIO::Exception& e) {
            CORE_LOG_ERROR("Color Management: the custom CDL '" << record.name << "' has errors and was ignored.\n");
            log_ocio_exception(CoreLogHandler::LEVEL_ERROR, e);
        }
    }
    // Published once after the loop, so the configuration goes out with the whole batch in it.
    publish_cdl_config();
    return true;
}

// Works on a copy of the list. The record reaches m_cdl_config but not m_cdl_list or the enum, so
// a later rebuild from m_cdl_list does not include it.
bool ColorIOManager::add_local_CDL(ColorDecisionListDef record)
{
    CoreVector<ColorDecisionListDef> records(m_cdl_list);
    bool replaced = false;
    // Only the first record of that name is replaced; without a match the new one goes to the end.
    for (ColorDecisionListDef& def : records)
        if (!replaced && def.name == record.name) {
            def = record;
            replaced = true;
        }
    if (!replaced) records.add(record);
    add_custom_CDLs_to_orvanta_config(records);
    return true;
}

// Pass a separate list, not m_cdl_list itself: records is a reference and that list is emptied
// first.
void ColorIOManager::set_orvanta_config(const CoreVector<ColorDecisionListDef>& records)
{
    m_cdl_list.remove_all();
    if (m_cdl_config) m_cdl_config->clearColorSpaces();
    init_default_CDL_orvanta_config();
    add_custom_CDLs_to_orvanta_config(records);
    // Drops the default entry that the initialisation put into the list, unless records has one.
    // The default stays in the configuration either way.
    m_cdl_list = records;
    update_CDL_enums_and_lists();
}

// Rebuilds the names and the enum from the color spaces in m_cdl_config, so it has to run after
// the configuration is filled.
void ColorIOManager::update_CDL_enums_and_lists()
{
    if (!m_app) {
        m_cdl_names.remove_all();
        return;
    }
    // Without a configuration or an enum the previous names stay and no event is raised.
    if (!m_cdl_config || !m_cdl_enum) return;
    // Paired with awake below: a return added between the two would leave the enum asleep.
    m_cdl_enum->asleep();
    m_cdl_names.remove_all();
    m_cdl_enum->remove_all_values();
    CoreVector<CoreString> labels;
    CoreVector<int> values;
    for (int i = 0; i < m_cdl_config->getNumColorSpaces(); ++i) {
        const CoreString name(m_cdl_config->getColorSpaceNameByIndex(i));
        // An index not below the value count means that the label was not found. The enum receives
        // its labels after the loop, so the second test is the one that catches repeats within
        // this pass.
        if (m_cdl_enum->find_label_index(name) < m_cdl_enum->get_value_count() || labels.exists(name)) {
            CORE_LOG_WARNING("Color Management: duplicate CDL '" << name << "' is already defined in the current configuration.\n");
            continue;
        }
        m_cdl_names.add(name);
        labels.add(name);
        // The value is the position in m_cdl_names: the third accepted name gets 2. Skipped
        // duplicates leave no gap, so a value can index the names directly.
        values.add(static_cast<int>(m_cdl_names.get_count()) - 1);
    }
    m_cdl_enum->add_values(labels, values);
    m_cdl_enum->awake(true);
    // Raised last, so that listeners find the names and the enum already refilled.
    ColorIO::get_instance()->raise_event(CoreString(ColorIO::s_event_cdl_list_changed));
}

// Reloads the library file: entries of the previous load leave m_cdl_list, then the configuration
// is rebuilt. With no library file set, nothing changes, and entries loaded earlier stay.
void ColorIOManager::update_file_cdl_library_path()
{
    if (!m_app || m_app->get_cdl_library_file().is_empty()) return;
    // Runs backwards because remove shifts the entries behind i. With three entries it visits 2, 1
    // and 0; with none the unsigned counter never enters the loop.
    for (unsigned int i = m_cdl_list.get_count(); i-- > 0;) {
        bool from_library = false;
        for (const ColorDecisionListDef& def : m_cdl_library) from_library = from_library || same_source(def, m_cdl_list[i]);
        if (from_library) m_cdl_list.remove(i);
    }
    // Must follow the loop above, which needs the old library to recognise its entries.
    m_cdl_library.remove_all();
    if (m_cdl_config) m_cdl_config->clearColorSpaces();
    init_default_CDL_orvanta_config();
    build_CDL_from_file(m_app->get_cdl_library_file());
    update_CDL_enums_and_lists();
}

// Reads a collection into m_cdl_list and m_cdl_library, then adds the whole list to the
// configuration. It does not clear the configuration; update_file_cdl_library_path does that
// beforehand.
bool ColorIOManager::build_CDL_from_file(const CoreString& path)
{
    if (!m_app || !SysFilesystem::file_exists(path)) return false;
    ColorXmlDocument document;
    if (!document.read(path)) {
        CORE_LOG_ERROR("XML Error with file '" << path << "'.\n");
        return false;
    }
    const ColorXmlNode root = document.get_root();
    const unsigned int count = root.get_child_count("ColorCorrection");
    if (count == 0) {
        // The caller has just emptied the configuration, so the listed CDLs must go back in even
        // when the file offers none.
        add_custom_CDLs_to_orvanta_config(m_cdl_list);
        return false;
    }
    ColorDecisionListDef record;
    for (unsigned int i = 0; i < count; ++i) {
        const ColorXmlNode element = root.get_child("ColorCorrection", i);
        record.file = path;
        for (unsigned int a = 0; a < element.get_attribute_count(); ++a)
            if (element.get_attribute_name(a) == "id") {
                // The id serves twice: as the name shown and as the key that finds this correction
                // in the .ccc file again.
                record.name = element.get_attribute_value(a);
                record.cdl_id = record.name;
                break;
            }
        const ColorXmlNode sop = element.get_child("SOPNode");
        const ColorXmlNode slope = sop.get_child("Slope");
        const ColorXmlNode offset = sop.get_child("Offset");
        const ColorXmlNode power = sop.get_child("Power");
        const ColorXmlNode saturation = element.get_child("SATNode").get_child("Saturation");
        // Children of an empty node are empty too, so without a SOPNode the slope, offset and
        // power fail as well. Testing from the outside in reports the SOPNode as the cause.
        const char* missing = !sop ? "SOPNode" : !slope ? "Slope" : !offset ? "Offset" : !power ? "Power"
                                                         : !saturation ? "Saturation" : nullptr;
        if (missing) {
            // The elements read so far stay; the custom CDLs wait for a complete read.
            node_missing(missing, path);
            return false;
        }
        read_numbers(slope, record.slope, 3, path);
        read_numbers(offset, record.offset, 3, path);
        read_numbers(power, record.power, 3, path);
        read_numbers(saturation, &record.saturation, 1, path);
        record.builtin = false;
        bool listed = false;
        for (const ColorDecisionListDef& def : m_cdl_list) listed = listed || same_source(def, record);
        // A record already listed from the same source keeps its place and its values; the library
        // receives the one just read in either case.
        if (!listed) m_cdl_list.add(record);
        m_cdl_library.add(record);
    }
    add_custom_CDLs_to_orvanta_config(m_cdl_list);
    return false;
}

// Fills the caller's record in place and is lenient: an absent element is reported and its values
// stay as they were. The record's name, id and file are not set here.
void ColorIOManager::read_CDL_from_XML(CoreString path, ColorDecisionListDef& record, bool collection)
{
    if (!SysFilesystem::file_exists(path)) return;
    ColorXmlDocument document;
    if (!document.read(path)) {
        CORE_LOG_ERROR("XML Error with file '" << path << "'.\n");
        return;
    }
    const ColorXmlNode root = document.get_root();
    auto read_element = [&](const ColorXmlNode& element) {
        if (!element) {
            node_missing("ColorCorrection", path);
            return;
        }
        const ColorXmlNode sop = element.get_child("SOPNode");
        if (!sop) {
            node_missing("SOPNode", path);
        } else {
            // The pointers lead into the record itself, so read_numbers writes its arrays
            // directly.
            const struct {
                const char* name;
                float* values;
            } triples[] = {{"Slope", record.slope}, {"Offset", record.offset}, {"Power", record.power}};
            for (const auto& triple : triples) {
                const ColorXmlNode node = sop.get_child(triple.name);
                if (node) read_numbers(node, triple.values, 3, path);
                else node_missing(triple.name, path);
            }
        }
        const ColorXmlNode saturation = element.get_child("SATNode").get_child("Saturation");
        if (saturation) {
            read_numbers(saturation, &record.saturation, 1, path);
            record.builtin = false;
        } else {
            node_missing("Saturation", path);
        }
    };
    // Outside a collection the root element itself is taken as the correction.
    if (!collection) {
        read_element(root);
        return;
    }
    const unsigned int count = root.get_child_count("ColorCorrection");
    // The empty node makes read_element report that ColorCorrection is absent.
    if (count == 0) read_element(ColorXmlNode());
    // Each correction is read into the same record, so later ones overwrite earlier ones:
    // saturations of 0.8 and then 1.2 leave 1.2.
    for (unsigned int i = 0; i < count; ++i) read_element(root.get_child("ColorCorrection", i));
}

bool ColorIOManager::create_XML_from_CDL(CoreVector<ColorDecisionListDef> records, CoreString path, bool collection)
{
    ColorXmlDocument document;
    bool has_root = false;
    if (collection) {
        ColorXmlNode root = document.make_root("ColorCorrectionCollection");
        root.add_namespace(s_cdl_namespace);
        has_root = true;
        for (const ColorDecisionListDef& record : records)
            if (record.name != s_no_cdl) add_correction(root.add_child("ColorCorrection"), record);
    } else {
        // Each record replaces the previous root: the file holds the last one.
        for (const ColorDecisionListDef& record : records) {
            ColorXmlNode root = document.make_root("ColorCorrection");
            add_correction(root, record);
            has_root = true;
        }
    }
    // Reached with no root only for an empty list outside a collection: that counts as success,
    // and a file already at the path is left untouched.
    if (!has_root) return true;
    return document.write(path);
}
