#pragma once
// What the host's application objects (the terminal one and the GUI one)
// add to their base for loading projects: the directives a load met, run
// when it ends after those of the files it imports; the files being loaded,
// so that a reference to one of them is refused as a cycle; the files read
// into the scene; the first problem a load met; the current project file.

#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "qd_base/core_hash_table.h"
#include "qd_base/core_string.h"
#include "qd_of/of_app.h"
#include "qd_of/of_context.h"
#include "qd_of/of_item.h"
#include "qd_of/of_item_handle.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_vars.h"
#include "qd_system/sys_environment.h"
#include "qd_system/sys_filesystem.h"
#include "qd_text_parser/parser_entry.h"

// How deep imports may nest: each is read inside the one that imports it,
// and a deeper chain would overflow the stack.
inline constexpr unsigned int s_max_import_depth = 2000;
// How deep the contexts that imported and referenced files bring may nest
// (the walks over the scene go down its contexts), unless the setting says
// otherwise.
inline constexpr unsigned int s_default_max_context_depth = 25000;
inline const char* const s_max_context_depth_setting = "QD_HOST_MAX_CONTEXT_DEPTH";

template <class Base>
class HostLoading : public Base {
public:
    using Base::Base;

    // The setting's positive number, or the default.
    static unsigned int max_context_depth()
    {
        const CoreString setting = sys_get_env(s_max_context_depth_setting);
        char* end = nullptr;
        const unsigned long value = setting.is_empty() ? 0 : std::strtoul(setting.get_data(), &end, 10);
        return value > 0 && value <= 0xFFFFFFFFul && end && *end == '\0' ? static_cast<unsigned int>(value)
                                                                         : s_default_max_context_depth;
    }

    void raise_evaluation_ended() { this->raise_event("EVT_ID_APPLICATION_EVALUATION_ENDED"); }
    void raise_project_load_start() { this->raise_event("EVT_ID_APPLICATION_PROJECT_LOAD_START"); }

    // ---- Directives ------------------------------------------------------------------
    // Each load opens a level: the directives it meets run when it ends, after
    // those of the files it imports.
    void init_directives() override { m_directive_levels.emplace_back(); }
    void add_directive(ParserEntry* entry, OfItem* item) override
    {
        if (!entry || !item) return;
        if (m_directive_levels.empty()) m_directive_levels.emplace_back();
        // The entry belongs to the file being read, which is gone when the level runs.
        m_directive_levels.back().push_back(Directive{std::make_unique<ParserEntry>(*entry), OfItemHandle(item)});
    }
    void execute_directives() override
    {
        if (m_directive_levels.empty()) return;
        const std::vector<Directive> level = std::move(m_directive_levels.back());
        m_directive_levels.pop_back();
        for (const Directive& directive : level) run_directive(directive);
    }
    // The files being loaded, outermost first; a reference to one of them is a cycle.
    void push_loading_file(const CoreString& path)
    {
        m_loading.push_back(path);
        ++m_loading_counts[path];
    }
    void pop_loading_file()
    {
        if (uint32_t* count = m_loading_counts.find(m_loading.back()); count && --*count == 0)
            m_loading_counts.remove(m_loading.back());
        m_loading.pop_back();
    }
    const std::vector<CoreString>& get_loading_files() const { return m_loading; }
    // The files that directives and references read into the scene (full paths).
    void add_read_file(const CoreString& path) { m_read_files.push_back(path); }
    const std::vector<CoreString>& get_read_files() const { return m_read_files; }
    // The first problem a load met, in the host's words; empty when none.
    const CoreString& get_load_error() const { return m_load_error; }
    void set_load_error(const CoreString& error)
    {
        if (m_load_error.is_empty()) m_load_error = error;
    }
    void clear_load_error() { m_load_error.clear(); }
    // Checks a file that a directive imports or refers to before it is read:
    // the problem in the host's words, empty when none.
    void set_file_check(std::function<CoreString(const CoreString&)> check) { m_file_check = std::move(check); }
    // The file a name given in a project stands for (the lookup folders first,
    // then the name as it is), made absolute; empty when none exists.
    CoreString resolve_project_file(const CoreString& name) const
    {
        const CoreString found = OfContext::resolve_project_filename(*this, name);
        return found.is_empty() ? found : SysFilesystem::get_full_file_path(found);
    }

    // The project file being worked on (the last one loaded).
    const CoreString& get_current_project_filename() const override { return m_project_filename; }
    // $PDIR and $PNAME name that project (without one, the program's folder
    // and "untitled"): file fields open and write paths beside it.
    void set_current_project_filename(const CoreString& path)
    {
        m_project_filename = path;
        OfVars& vars = this->get_factory().get_vars();
        const OfAttr* bin = vars.get("ORVANTA_BIN_DIR");
        if (OfAttr* pdir = vars.get("PDIR"))
            pdir->set_string(path.is_empty() ? (bin ? bin->get_string(0) : CoreString()) : SysFilesystem::get_folder(path),
                             0, nullptr);
        if (OfAttr* pname = vars.get("PNAME"))
            pname->set_string(path.is_empty() ? CoreString("untitled") : SysFilesystem::get_filename_without_extension(path),
                              0, nullptr);
    }

private:
    struct Directive {
        std::unique_ptr<ParserEntry> entry;
        // Its item wherever it went meanwhile; null once the item is gone.
        OfItemHandle item;
    };

    void run_directive(const Directive& directive)
    {
        const ParserEntry& entry = *directive.entry;
        const CoreString& name = entry.get_name();
        OfItem* item = directive.item.get();
        const OfApp::DirectiveCallback callback = this->get_directive_callback(name);
        const CoreString where = m_loading.empty() ? CoreString("the project") : "'" + m_loading.back() + "'";
        if (!callback) {
            set_load_error(where + ": unknown directive '" + name + "'");
            return;
        }
        if (!item) return;
        // A reference names another project file: it must exist and must not be
        // one of the files being loaded.
        const bool refers = name == "import_project" || name == "reference_file";
        CoreString target;
        if (refers && entry.get_value_count() > 0 && entry.is_value_string(0)) {
            target = resolve_project_file(entry.get_string(0));
            if (target.is_empty()) {
                set_load_error(where + " refers to the missing file '" + entry.get_string(0) + "'");
                return;
            }
            if (!SysFilesystem::is_regular_file(target)) {
                set_load_error(where + " refers to '" + entry.get_string(0) + "', which is not a regular file");
                return;
            }
            // Looked up, not compared with each: a chain of references is as deep as it is long.
            if (m_loading_counts.find(target)) {
                CoreString chain;
                for (const CoreString& file : m_loading) chain += "'" + file + "' -> ";
                set_load_error("cycle of references: " + chain + "'" + target + "'");
                return;
            }
            if (name == "import_project") {
                if (m_import_depth >= s_max_import_depth) {
                    CoreString text = where + " imports '" + entry.get_string(0) + "' below more than ";
                    text += s_max_import_depth;
                    set_load_error(text + " nested imports");
                    return;
                }
                unsigned int depth = 0;
                for (const OfContext* context = item->is_context() ? item->to_context() : &item->get_context(); context;
                     context = context->get_parent())
                    ++depth;
                if (depth > max_context_depth()) {
                    CoreString text = where + " imports '" + entry.get_string(0) + "' into contexts nested deeper than ";
                    text += max_context_depth();
                    set_load_error(text + " levels");
                    return;
                }
            }
            if (m_file_check) {
                const CoreString problem = m_file_check(target);
                if (!problem.is_empty()) {
                    set_load_error(problem);
                    return;
                }
            }
            m_read_files.push_back(target);
            push_loading_file(target);
        }
        const bool imports = !target.is_empty() && name == "import_project";
        if (imports) ++m_import_depth;
        const bool done = callback(entry, *item);
        if (imports) --m_import_depth;
        if (!target.is_empty()) pop_loading_file();
        if (!done) {
            CoreString text;
            entry.get_text(text, false, 0);
            set_load_error(where + ": the directive '" + text + "' failed");
        }
    }

    std::vector<std::vector<Directive>> m_directive_levels;
    std::vector<CoreString> m_loading;
    // The imports being read, one inside the other.
    unsigned int m_import_depth = 0;
    // How often each file is in m_loading.
    CoreHashTable<CoreString, uint32_t> m_loading_counts;
    std::vector<CoreString> m_read_files;
    CoreString m_load_error;
    std::function<CoreString(const CoreString&)> m_file_check;
    CoreString m_project_filename;
};
