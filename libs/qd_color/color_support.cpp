/*
 * Checks what an OpenColorIO processor would load, forwards the library's messages to the log,
 * finds names that differ only in case, and replaces files by renaming. check_processor_inputs
 * builds one InputWalk per call; its transform, space, view_transform and look_list methods call
 * one another down to lut, which tests a file. The first failure returns false through the whole
 * recursion and leaves its reason in m_problem. The other functions keep no state between calls,
 * apart from the once flag of the logging set-up.
 */
#include "qd_color/private/color_support.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "qd_base/core_log.h"
#include "qd_system/sys_file.h"
#include "qd_system/sys_file_tools.h"
#include "qd_system/sys_filesystem.h"

namespace color_support {

namespace {

// OpenColorIO prefixes its messages with "[OpenColorIO <Level>]: ".
int ocio_message_level(const char* message)
{
    static const struct {
        const char* prefix;
        int level;
    } prefixes[] = {{"[OpenColorIO Error]", CoreLogHandler::LEVEL_ERROR},
                    {"[OpenColorIO Warning]", CoreLogHandler::LEVEL_WARNING},
                    {"[OpenColorIO Info]", CoreLogHandler::LEVEL_INFO},
                    {"[OpenColorIO Debug]", CoreLogHandler::LEVEL_DEBUG}};
    // The prefixes stop at the closing bracket, so the rest of the message does not matter. Text
    // without a known prefix is logged as information.
    for (const auto& p : prefixes)
        if (std::strncmp(message, p.prefix, std::strlen(p.prefix)) == 0) return p.level;
    return CoreLogHandler::LEVEL_INFO;
}

// Follows transforms depth first. Each colour space and look is followed
// once; one met again while it is being followed closes a cycle, which the
// colour library would follow without end.
class InputWalk {
public:
    // The configuration is kept by reference and must outlive the walk; variables and file names
    // are resolved in its current context.
    InputWalk(const OCIO::Config& config, const unsigned long long& max_bytes)
        : m_config(config), m_context(config.getCurrentContext()), m_max_bytes(max_bytes)
    {
    }
    bool space(const char* name)
    {
        if (!name || !*name) return true;
        OCIO::ConstColorSpaceRcPtr space = m_config.getColorSpace(name);
        if (!space) {
            OCIO::ConstNamedTransformRcPtr named = m_config.getNamedTransform(name);
            if (!named) return true;
            return enter("named transform", named->getName(), [&] {
                // The walk does not know which direction will be used, so both are followed. A
                // direction that is not defined comes as null and passes.
                return transform(named->getTransform(OCIO::TRANSFORM_DIR_FORWARD)) &&
                       transform(named->getTransform(OCIO::TRANSFORM_DIR_INVERSE));
            });
        }
        // Keyed by the space's own name, not the one asked for, so a role or an alias leads to the
        // same entry: a role scene_linear set to "ACEScg" is followed as color space 'ACEScg'.
        return enter("color space", space->getName(), [&] {
            if (!transform(space->getTransform(OCIO::COLORSPACE_DIR_TO_REFERENCE)) ||
                !transform(space->getTransform(OCIO::COLORSPACE_DIR_FROM_REFERENCE)))
                return false;
            // Between scene- and display-referred spaces the default view transform is applied.
            return space->getReferenceSpaceType() != OCIO::REFERENCE_SPACE_DISPLAY ||
                   view_transform(m_config.getDefaultSceneToDisplayViewTransform());
        });
    }
    bool transform(const OCIO::ConstTransformRcPtr& t)
    {
        if (!t) return true;
        if (auto file = OCIO::DynamicPtrCast<const OCIO::FileTransform>(t)) return lut(file->getSrc());
        if (auto group = OCIO::DynamicPtrCast<const OCIO::GroupTransform>(t)) {
            for (int i = 0; i < group->getNumTransforms(); ++i)
                if (!transform(group->getTransform(i))) return false;
            return true;
        }
        if (auto spaces = OCIO::DynamicPtrCast<const OCIO::ColorSpaceTransform>(t))
            return space(spaces->getSrc()) && space(spaces->getDst());
        if (auto looks = OCIO::DynamicPtrCast<const OCIO::LookTransform>(t))
            return space(looks->getSrc()) && space(looks->getDst()) && look_list(looks->getLooks());
        if (auto display = OCIO::DynamicPtrCast<const OCIO::DisplayViewTransform>(t)) {
            const char* d = display->getDisplay();
            const char* v = display->getView();
            // A view pulls in its colour space, its looks unless bypassed, and its view transform.
            // All three are followed, as a file may be named in any of them.
            if (!space(display->getSrc()) || !space(m_config.getDisplayViewColorSpaceName(d, v)) ||
                (!display->getLooksBypass() && !look_list(m_config.getDisplayViewLooks(d, v))))
                return false;
            const char* name = m_config.getDisplayViewTransformName(d, v);
            return !name || !*name || view_transform(m_config.getViewTransform(name));
        }
        return true;
    }
    const CoreString& get_problem() const { return m_problem; }

private:
    // Follows one item unless it is done; false on a cycle through it.
    template <class Follow>
    bool enter(const char* kind, const std::string& name, const Follow& follow)
    {
        // The kind is part of the key, so a look and a colour space of the same name stay apart.
        const std::string key = std::string(kind) + " '" + name + "'";
        // An item reached twice by separate paths is no cycle and is not followed again.
        if (m_done.count(key)) return true;
        // m_chain holds the items being followed, outermost first. If look a applies b and b
        // applies a, the chain is look 'a', look 'b' when look 'a' returns, and the reason reads
        // "a cycle: look 'a' -> look 'b' -> look 'a'". Items before the start of the cycle are
        // left out.
        for (size_t i = 0; i < m_chain.size(); ++i)
            if (m_chain[i] == key) {
                m_problem = "a cycle: ";
                for (size_t j = i; j < m_chain.size(); ++j) m_problem += (m_chain[j] + " -> ").c_str();
                m_problem += key.c_str();
                return false;
            }
        m_chain.push_back(key);
        const bool ok = follow();
        m_chain.pop_back();
        if (ok) m_done.insert(key);
        return ok;
    }
    bool view_transform(const OCIO::ConstViewTransformRcPtr& view)
    {
        if (!view) return true;
        return enter("view transform", view->getName(), [&] {
            return transform(view->getTransform(OCIO::VIEWTRANSFORM_DIR_TO_REFERENCE)) &&
                   transform(view->getTransform(OCIO::VIEWTRANSFORM_DIR_FROM_REFERENCE));
        });
    }
    // Names separated by ",", ":" or "|", each maybe after "+" or "-".
    bool look_list(const char* text)
    {
        if (!text) return true;
        // Variables are expanded first, since one may hold several names.
        const std::string list = m_context->resolveStringVar(text);
        size_t start = 0;
        // For "a, +b", of length 5, the first piece is "a" and start becomes 2; the second is "
        // +b", trimmed to "b", and start becomes 6, which ends the loop. Empty pieces are skipped.
        while (start <= list.size()) {
            size_t end = list.find_first_of(",:|", start);
            if (end == std::string::npos) end = list.size();
            std::string name = list.substr(start, end - start);
            // Signs are cut from the front only, so a name that ends in "-" keeps it.
            const size_t first = name.find_first_not_of(" \t+-");
            const size_t last = name.find_last_not_of(" \t");
            name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
            if (!name.empty()) {
                OCIO::ConstLookRcPtr look = m_config.getLook(name.c_str());
                if (look && !enter("look", look->getName(), [&] {
                        return space(look->getProcessSpace()) && transform(look->getTransform()) &&
                               transform(look->getInverseTransform());
                    }))
                    return false;
            }
            start = end + 1;
        }
        return true;
    }
    bool lut(const char* source)
    {
        if (!source || !*source) return true;
        std::string path;
        try {
            path = m_context->resolveFileLocation(source);
        } catch (const OCIO::Exception&) {
            // Not found: the colour library reports it when it makes the processor.
            return true;
        }
        const CoreString file(path.c_str());
        // This test comes before the size, which means little for a folder or a device.
        if (!SysFilesystem::is_regular_file(file)) {
            m_problem = CoreString("LUT file '") + file + "' is not a regular file";
            return false;
        }
        // A file of exactly the limit passes. The shift turns bytes into whole megabytes for the
        // message: 268435456 gives 256.
        if (SysFilesystem::get_file_size(file) > m_max_bytes) {
            m_problem = CoreString("LUT file '") + file + "' is larger than the limit of " + (m_max_bytes >> 20) + " MB";
            return false;
        }
        return true;
    }

    const OCIO::Config& m_config;
    OCIO::ConstContextRcPtr m_context;
    unsigned long long m_max_bytes;
    std::set<std::string> m_done;
    std::vector<std::string> m_chain;
    CoreString m_problem;
};

}  // namespace

bool check_processor_inputs(const OCIO::Config& config, const char* const* spaces, const unsigned& space_count,
                            const OCIO::ConstTransformRcPtr& transform, const unsigned long long& max_lut_bytes,
                            CoreString& problem)
{
    try {
        InputWalk walk(config, max_lut_bytes);
        bool ok = walk.transform(transform);
        // Stops at the first failure, so its reason is the one reported. Null or empty names in
        // spaces pass.
        for (unsigned i = 0; ok && i < space_count; ++i) ok = walk.space(spaces[i]);
        problem = walk.get_problem();
        return ok;
    } catch (const OCIO::Exception& e) {
        // The processor's own request reports what is wrong with the configuration.
        problem = CoreString();
        return true;
    }
}

void install_ocio_logging()
{
    static std::once_flag once;
    std::call_once(once, [] {
        OCIO::SetLoggingFunction([](const char* message) {
            if (!message) return;
            const int level = ocio_message_level(message);
            if (!core_log_admits(level)) return;
            CoreString text(message);
            if (text.is_empty() || text[text.get_length() - 1] != '\n') text += '\n';
            CoreLogHandler::s_main_log_handler.log(level, text);
        });
    });
}

void log_ocio_exception(const int& level, const std::exception& exception)
{
    CORE_LOG(level, "OCIO exception: " << exception.what() << "\n");
}

CoreString find_case_clash(const OCIO::Config& config, const CoreBasicString& name)
{
    // Inactive spaces and both reference types are searched, because a hidden space takes up its
    // name too.
    const int count = config.getNumColorSpaces(OCIO::SEARCH_REFERENCE_SPACE_ALL, OCIO::COLORSPACE_ALL);
    for (int i = 0; i < count; ++i) {
        const char* other = config.getColorSpaceNameByIndex(OCIO::SEARCH_REFERENCE_SPACE_ALL, OCIO::COLORSPACE_ALL, i);
        if (!other) continue;
        const CoreBasicString existing(other);
        // The exact test must come before the other, which also accepts identical text. With
        // "ACEScg" in the configuration, "acescg" gives "ACEScg" and "ACEScg" gives an empty
        // string.
        if (existing == name) return CoreString();
        if (existing.compare_no_case(name) == 0) return CoreString(existing);
    }
    return CoreString();
}

CoreString join_path(const CoreString& folder, const char* name)
{
    CoreString path(folder);
    if (path.is_empty() || path[path.get_length() - 1] != '/') path += '/';
    path += name;
    return path;
}

bool write_file_replacing(const CoreString& path, const char* data, const unsigned long long& size)
{
    const unsigned int slash = path.rev_find('/');
    // The temporary file is made in the target's own folder, so the rename stays within one file
    // system. "a/b.xml" gives "a/", a bare name gives "./".
    const CoreString folder = slash == CoreBasicString::npos ? CoreString("./") : path.sub_string(0, slash + 1);
    if (size == 0 || !SysFilesystem::folder_exists(folder)) return false;
    SysFile file;
    if (!SysFileTools::generate_tmp_file(file, folder, "tmp", SysFile::FILE_MODE_WRITE, SysFile::FILE_TYPE_BINARY))
        return false;
    const CoreString temporary = file.get_filename();
    // A short write or a failed flush counts as a failure, which leaves the file at path as it
    // was.
    const bool complete = file.write(data, static_cast<long long>(size)) == static_cast<long long>(size) && file.flush();
    file.close();
    // The temporary file is private to its owner; the result gets the usual bits.
    if (!complete || !SysFilesystem::set_file_permissions(temporary, SysFilesystem::get_new_file_permissions()) ||
        !SysFilesystem::rename_file(temporary, path)) {
        SysFilesystem::remove_file(temporary);
        return false;
    }
    return true;
}

}  // namespace color_support
