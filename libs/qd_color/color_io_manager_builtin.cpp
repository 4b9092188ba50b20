// The built-in configuration with its LUT files, and the custom colour spaces.
#include <cmath>

#include "qd_appcore/app_base.h"
#include "qd_base/core_log.h"
#include "qd_color/color_io.h"
#include "qd_color/color_io_manager.h"
#include "qd_color/private/color_support.h"
#include "qd_of/of_app.h"
#include "qd_system/sys_filesystem.h"

using color_support::log_ocio_exception;

namespace {

// Builds an OCIO configuration in memory around two generated 1D LUTs, sRGB and Cineon, and
// extends it with custom LUT and CDL files. set_orvanta_config is the full rebuild: it empties the
// old state, has init_default_orvanta_config write the LUT files and declare their spaces, adds
// the custom records, then makes the result current or republishes it. The steps share
// m_builtin_config and m_builtin_color_spaces, and the initialisation must come first because it
// replaces the configuration object. An OCIO error in one space or record is logged and the
// rebuild goes on.
constexpr unsigned int s_lut_samples = 4101;
constexpr float s_lut_from = -0.125f;
constexpr float s_lut_to = 1.125f;

// The sRGB decoding curve over [-0.125, 1.125]; its linear part continues
// below 0 and its power part above 1.
CoreArray<float> srgb_samples()
{
    CoreArray<float> values(s_lut_samples);
    // 4101 samples leave 4100 intervals, so the last sample lands on 1.125. That is 3280 intervals
    // per unit: 0 falls on sample 410 and 1 on sample 3690.
    const float step = 1.25f / 4100.0f;
    for (unsigned int i = 0; i < s_lut_samples; ++i) {
        const float offset = static_cast<float>(i) * step;
        const float x = s_lut_from + offset;
        // Tested on the offset so that the split falls between samples 542 and 543.
        values[i] = offset >= 0.125f + 0.04045f ? std::pow((x + 0.055f) / 1.055f, 2.4f) : x / 12.92f;
    }
    return values;
}

// 10-bit Cineon log: white at code value 685, black at 95, 0.002 density
// per code value over a gamma of 0.6.
CoreArray<float> cineon_samples()
{
    CoreArray<float> values(s_lut_samples);
    const float step = 1.25f / 4100.0f;
    // Black relative to white: 10^(-590/300), about 0.0108. Subtracting it and dividing by 1 minus
    // it maps code 95 to 0 and code 685 to 1.
    const float black = std::pow(10.0f, (95.0f - 685.0f) / 300.0f);
    for (unsigned int i = 0; i < s_lut_samples; ++i) {
        const float x = s_lut_from + static_cast<float>(i) * step;
        // Nothing is clamped: x = 1 (code 1023) gives about 13.5, and x = -0.125 gives about
        // -0.009.
        values[i] = (std::pow(10.0f, (1023.0f * x - 685.0f) / 300.0f) - black) / (1.0f - black);
    }
    return values;
}

// One row of the table of generated spaces. The samples are held as a function, so a curve is
// computed only when its file has to be written.
struct BuiltinSpace {
    const CoreString* name;
    const char* description;
    const char* file;
    CoreArray<float> (*samples)();
};

}  // namespace

// Can be called again: it starts from a fresh configuration, reuses LUT files already on disk and
// replaces its own records.
bool ColorIOManager::init_default_orvanta_config()
{
    CoreString folder;
    const bool got_folder = m_app && m_app->request_temp_sub_folder("luts", folder);
    if (!got_folder) CORE_LOG_ERROR("Color Management: failed to create the temporary folder for the built-in LUT files.\n");
    // Created before the folder check takes effect, so that later steps find an empty
    // configuration rather than a null pointer when there is no folder.
    m_builtin_config = OCIO::Config::Create();
    if (!got_folder) {
        m_builtin_valid = false;
        return false;
    }
    // Profile 1 grades CDLs as the stored projects expect; the LUT folder
    // is where relative LUT sources are found.
    m_builtin_config->setMajorVersion(1);
    m_builtin_config->setWorkingDir(folder.get_data());
    m_builtin_config->setSearchPath(folder.get_data());

    const BuiltinSpace spaces[] = {
        {&BUILTIN_SRGB, "Standard RGB Display Space.", "srgb.spi1d", &srgb_samples},
        {&BUILTIN_CINEON, "Cineon (Log Film Scan).", "cineon.spi1d", &cineon_samples},
    };
    bool write_failed = false;
    bool written = false;
    for (const BuiltinSpace& builtin : spaces) {
        CoreString lut_folder;
        // m_app needs no test here: without it the method has already returned.
        if (m_app->request_temp_sub_folder("luts", lut_folder)) {
            const CoreString path = color_support::join_path(lut_folder, builtin.file);
            // An existing file is taken without reading it, so a changed curve or sample count
            // reaches the disk only once the old file is gone or the name differs.
            if (!SysFilesystem::file_exists(path)) {
                if (write_lut_to_disk(path, builtin.samples(), s_lut_from, s_lut_to)) {
                    written = true;
                } else {
                    CORE_LOG_ERROR("Color Management: failed to write built-in LUT file '" << path << "'.\n");
                    write_failed = true;
                }
            }
        }
        try {
            OCIO::ColorSpaceRcPtr space = OCIO::ColorSpace::Create();
            space->setName(builtin.name->get_data());
            space->setFamily(BUILTIN_FAMILY.get_data());
            space->setDescription(builtin.description);
            space->setBitDepth(OCIO::BIT_DEPTH_F32);
            space->setAllocation(OCIO::ALLOCATION_UNIFORM);
            // A uniform allocation takes two variables, the low and high end of its range; here
            // they equal the domain of the LUT.
            const float vars[2] = {s_lut_from, s_lut_to};
            space->setAllocationVars(2, vars);
            OCIO::FileTransformRcPtr transform = OCIO::FileTransform::Create();
            transform->setSrc(builtin.file);
            transform->setInterpolation(OCIO::INTERP_LINEAR);
            // The curves decode, so they lead to the reference space: sRGB 0.5 becomes about
            // 0.214. The custom spaces below are declared in the opposite direction.
            space->setTransform(transform, OCIO::COLORSPACE_DIR_TO_REFERENCE);
            m_builtin_config->addColorSpace(space);
        } catch (const OCIO::Exception& e) {
            log_ocio_exception(CoreLogHandler::LEVEL_ERROR, e);
        }
        ColorSpaceDef def;
        def.name = *builtin.name;
        def.bit_depth = OCIO::BIT_DEPTH_F32;
        def.allocation = OCIO::ALLOCATION_UNIFORM;
        def.allocation_vars[0] = s_lut_from;
        def.allocation_vars[1] = s_lut_to;
        def.builtin = true;
        // A configuration made again replaces its records instead of adding them twice.
        bool replaced = false;
        // Only a record flagged as built-in is overwritten; a custom one with the same name is
        // left alone.
        for (ColorSpaceDef& existing : m_builtin_color_spaces)
            if (!replaced && existing.builtin && existing.name == def.name) {
                existing = def;
                replaced = true;
            }
        if (!replaced) m_builtin_color_spaces.add(def);
    }
    // File LUTs are cached by path: a file just written must be read again.
    if (written) OCIO::ClearAllCaches();
    try {
        // Each view bears the name of the color space it shows, under a single display named after
        // the family. The views come after the loop that declares those spaces.
        for (const BuiltinSpace& builtin : spaces)
            m_builtin_config->addDisplayView(BUILTIN_FAMILY.get_data(), builtin.name->get_data(), builtin.name->get_data(),
                                             "");
    } catch (const OCIO::Exception& e) {
        log_ocio_exception(CoreLogHandler::LEVEL_ERROR, e);
    }
    m_builtin_valid = validate_ocio_config(m_builtin_config);
    // A failed write turns the result false even when the configuration validates; m_builtin_valid
    // holds the validation alone.
    return m_builtin_valid && !write_failed;
}

// Builds the whole spi1d text in memory, then hands it over in one piece. Length is taken from the
// array itself, so the header agrees with the number of lines. One component means that the same
// curve serves red, green and blue.
bool ColorIOManager::write_lut_to_disk(const CoreString& path, const CoreArray<float>& values, float from, float to)
{
    CoreString text("Version 1\nFrom ");
    text += from;
    text += ' ';
    text += to;
    text += "\nLength ";
    text += values.get_count();
    text += "\nComponents 1\n{\n";
    // 24 characters a line are 8 blanks, a line feed and 15 for the number; the 2 extra hold the
    // closing brace and its line feed. For 4101 values that adds 98426.
    text.reserve(text.get_length() + values.get_count() * 24u + 2u);
    for (const float& value : values) {
        text += "        ";
        text += value;
        text += '\n';
    }
    text += "}\n";
    // Written beside the target and renamed over it: a file cut short never
    // takes the LUT's place, so a later start-up never reuses one.
    return color_support::write_file_replacing(path, text.get_data(), text.get_length());
}

// Adds a color space and a view for each usable record to the existing configuration. A record
// that is skipped does not affect the result, which is the validation of the configuration as a
// whole.
bool ColorIOManager::add_custom_luts_to_orvanta_config(const CoreVector<ColorSpaceDef>& records)
{
    if (!m_builtin_config) return false;
    for (const ColorSpaceDef& record : records) {
        // Built-in records are already declared by the initialisation, and a record without files
        // has no transform to offer.
        if (record.builtin || (record.lut_file.is_empty() && record.cdl_file.is_empty())) continue;
        const bool lut = !record.lut_file.is_empty() && SysFilesystem::file_exists(record.lut_file);
        const bool cdl = !record.cdl_file.is_empty() && SysFilesystem::is_regular_file(record.cdl_file);
        // One usable file is enough: a record whose LUT is gone but whose CDL exists becomes a
        // CDL-only space.
        if (!lut && !cdl) continue;
        // OCIO looks names up without regard to case, so two such spaces could not be told apart.
        // The test runs against the growing configuration: the earlier record wins.
        const CoreString clash = color_support::find_case_clash(*m_builtin_config, record.name);
        if (!clash.is_empty()) {
            CORE_LOG_WARNING("Color Management: custom color space '" << record.name
                             << "' was ignored: its name differs only by case from '" << clash << "'.\n");
            continue;
        }
        // A .ccc file is a collection, so the id is needed to pick one correction from it.
        const CoreString id =
            SysFilesystem::get_file_extension(record.cdl_file) == CoreBasicString("ccc") ? record.cdl_id : CoreString();
        OCIO::CDLTransformRcPtr cdl_transform;
        if (cdl) {
            try {
                cdl_transform = OCIO::CDLTransform::CreateFromFile(record.cdl_file.get_data(), id.get_data());
                cdl_transform->setDirection(OCIO::TRANSFORM_DIR_FORWARD);
            } catch (const OCIO::Exception& e) {
                // A CDL that cannot be read drops the whole record, even when its LUT is usable:
                // the LUT alone would give a different picture.
                if (lut)
                    CORE_LOG_ERROR("Color Management: the custom color space '" << record.name
                                   << "' has errors and was ignored.\n");
                else
                    CORE_LOG_ERROR("Color Management: custom color space '" << record.name << "' has errors and was ignored.\n");
                log_ocio_exception(CoreLogHandler::LEVEL_ERROR, e);
                continue;
            }
        }
        try {
            OCIO::ColorSpaceRcPtr space = OCIO::ColorSpace::Create();
            space->setName(record.name.get_data());
            space->setFamily(BUILTIN_FAMILY.get_data());
            OCIO::FileTransformRcPtr file_transform;
            if (lut) {
                space->setBitDepth(static_cast<OCIO::BitDepth>(record.bit_depth));
                space->setAllocation(static_cast<OCIO::Allocation>(record.allocation));
                // A log2 allocation has a third variable, the linear offset, so allocation_vars
                // must hold three values in that case.
                space->setAllocationVars(record.allocation == OCIO::ALLOCATION_LG2 ? 3 : 2, record.allocation_vars);
                file_transform = OCIO::FileTransform::Create();
                file_transform->setSrc(record.lut_file.get_data());
                file_transform->setInterpolation(OCIO::INTERP_LINEAR);
            } else {
                space->setBitDepth(OCIO::BIT_DEPTH_F32);
                space->setAllocation(OCIO::ALLOCATION_LG2);
                // A CDL alone has no stored range. This one spans 2^-15 (about 0.00003) to 2^6
                // (64), with no offset.
                const float vars[3] = {-15.0f, 6.0f, 0.0f};
                space->setAllocationVars(3, vars);
            }
            if (lut && cdl) {
                OCIO::GroupTransformRcPtr group = OCIO::GroupTransform::Create();
                // The order matters: a group applies its transforms in sequence, so the grade
                // works on reference values and the LUT receives the graded result.
                group->appendTransform(cdl_transform);
                group->appendTransform(file_transform);
                space->setTransform(group, OCIO::COLORSPACE_DIR_FROM_REFERENCE);
            } else if (lut) {
                space->setTransform(file_transform, OCIO::COLORSPACE_DIR_FROM_REFERENCE);
            } else {
                space->setTransform(cdl_transform, OCIO::COLORSPACE_DIR_FROM_REFERENCE);
            }
            m_builtin_config->addColorSpace(space);
        } catch (const OCIO::Exception& e) {
            CORE_LOG_ERROR("Color Management: custom color space '" << record.name << "' has errors and was ignored.\n");
            log_ocio_exception(CoreLogHandler::LEVEL_ERROR, e);
            continue;
        }
        // The space is already in the configuration here; a name that is taken costs the record
        // only its new view.
        const CoreString display_view = BUILTIN_FAMILY + DISPLAY_SEPARATOR + record.name;
        CoreString display, view;
        if (get_display_view(display_view, display, view)) {
            CORE_LOG_WARNING("Color Management: duplicate display view '" << display_view << "' was ignored.\n");
        } else {
            try {
                m_builtin_config->addDisplayView(BUILTIN_FAMILY.get_data(), record.name.get_data(), record.name.get_data(),
                                                 "");
            } catch (const OCIO::Exception& e) {
                log_ocio_exception(CoreLogHandler::LEVEL_WARNING, e);
            }
        }
    }
    return validate_ocio_config(m_builtin_config);
}

// Pass a separate list, not m_builtin_color_spaces itself: records is a reference and that list is
// emptied before records is read.
void ColorIOManager::set_orvanta_config(const CoreVector<ColorSpaceDef>& records)
{
    m_builtin_color_spaces.remove_all();
    if (m_builtin_config) {
        m_builtin_config->clearColorSpaces();
        m_builtin_config->clearDisplays();
    }
    m_display_view_names.remove_all();
    init_default_orvanta_config();
    const bool use_file = m_app && m_app->get_use_ocio_config_file();
    set_default_color_space_name(use_file);
    add_custom_luts_to_orvanta_config(records);
    // Overwrites the entries added by the initialisation, so the list ends up exactly as passed;
    // built-in entries remain only if records contains them.
    m_builtin_color_spaces = records;
    // Without a configuration file in use the built-in one becomes current. The same holds when a
    // file is wanted but none is set, unless m_file_config_path is FROM_ENV. Testing use_file
    // first also keeps a null m_app from being dereferenced.
    if (!use_file || (m_app->get_ocio_config_file().is_empty() && m_file_config_path != CoreBasicString("FROM_ENV")))
        make_current(CURRENT_BUILTIN);
    else
        // The built-in configuration in use shows the new records too.
        republish(CURRENT_BUILTIN);
    if (update_enums_and_lists()) ColorIO::get_instance()->raise_event(CoreString(ColorIO::s_event_lut_list_changed));
}
