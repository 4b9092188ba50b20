#pragma once
// The host's run over an application object: the terminal one (HostApp,
// host_main.cpp) or the GUI one (HostGuiApp, the GUI module that qd_host
// opens for --gui, so that the terminal host maps none of the GUI's
// libraries). The options come from the command line (host_main.cpp).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "qd_application/app_item_rules.h"
#include "qd_base/core_hash_table.h"
#include "qd_host/host_commands.h"
#include "qd_host/host_logger.h"
#include "qd_modules/module_geometry_classes.h"
#include "qd_modules_stages/module_stages_source.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_expression.h"
#include "qd_of/of_object.h"
#include "qd_of/of_overrides.h"
#include "qd_of/of_serial_options.h"
#include "qd_system/sys_environment.h"
#include "qd_system/sys_file.h"
#include "qd_system/sys_filesystem.h"
#include "qd_system/sys_process.h"
#include "qd_system/sys_statistic.h"
#include "qd_system/sys_thread_task.h"
#include "qd_text_parser/parser_file.h"
#include "qd_text_parser/parser_group.h"

class HostGuiApp;

namespace host_run {

// The setting that lists module folders, and the build tree's folder.
const char* const s_modules_setting = "QD_HOST_MODULES";
#ifndef QD_HOST_DEFAULT_MODULES
#define QD_HOST_DEFAULT_MODULES ""
#endif

// The sanitizer builds tear everything down at the end, so that leaks stay
// checked; the others leave at once.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool s_full_teardown = true;
#else
inline constexpr bool s_full_teardown = false;
#endif

struct Options {
    std::vector<CoreString> modules;
    std::vector<CoreString> sets;
    std::vector<CoreString> prints;
    std::vector<CoreString> projects;
    CoreString save;
    CoreString select;
    CoreString screenshot;
    bool gui = false;
    int argc = 0;
    char** argv = nullptr;
    bool stats = false;
    int log_level = CoreLogHandler::s_default_level;
};

// App: HostApp for the terminal, HostGuiApp for the GUI.
template <class App>
class Host {
public:
    static constexpr bool s_gui = std::is_same_v<App, HostGuiApp>;

    Host(const Options& options, HostLogger& logger) : m_options(options), m_logger(logger) {}

    // The application made and started as a run makes it; false (told)
    // when a module folder is missing.
    bool open()
    {
        CoreVector<CoreString> folders;
        if (!module_folders(folders)) return false;
        if constexpr (s_gui)
            m_app = std::make_unique<App>(m_options.argc, m_options.argv, folders);
        else
            m_app = std::make_unique<App>(folders);
        m_app->set_progress_shown(sys_is_terminal(2));
        m_logger.set_before_output([](void* app) { static_cast<App*>(app)->end_progress_line(); }, m_app.get());
        m_app->set_file_check([this](const CoreString& file) { return check_file(file); });
        start();
        return true;
    }
    App* get_app() const { return m_app.get(); }

    int run()
    {
        if (!open()) return 1;
        if constexpr (s_gui) return run_gui();
        for (const CoreString& project : m_options.projects)
            if (!load(project)) return 1;
        for (const CoreString& set : m_options.sets)
            if (!set_value(set)) return 1;
        for (const CoreString& path : m_options.prints)
            if (!print(path)) return 1;
        if (!m_options.save.is_empty() && !save(m_options.save)) return 1;
        if (m_options.stats) print_statistics();
        return 0;
    }

    // Waits for the work the run left to the application's threads.
    void wait_for_tasks()
    {
        if (!m_app) return;
        if (SysThreadTaskManager* tasks = m_app->get_task_manager()) tasks->wait_until_completed();
    }

    // Every file of the run is written and closed by now: the process gives
    // the scene (and the window) back to the system at once, rather than
    // object by object (a large project's teardown took a sixth of its run).
    // The sanitizer builds still tear down, so that leaks stay checked.
    void leave_at_once(int code)
    {
        if constexpr (s_full_teardown) return;
        wait_for_tasks();
        std::fflush(nullptr);
        std::quick_exit(code);
    }

    ~Host()
    {
        m_logger.set_before_output(nullptr, nullptr);
        m_app.reset();
        if constexpr (s_gui) stop_gui_services();
    }

private:
    // What the GUI adds, defined in the GUI module (host_gui_main.cpp) alone:
    // the terminal host instantiates none of it.
    int run_gui();
    void add_gui_module_folders(CoreVector<CoreString>& folders) const;
    void start_gui_services();
    void register_gui_classes(OfClassFactory& classes);
    static void stop_gui_services();

    bool fail(const CoreString& message)
    {
        m_failure = message;
        if (m_app) m_app->end_progress_line();
        // What the layers below said stays hidden unless debugging was asked for.
        if (m_options.log_level >= CoreLogHandler::LEVEL_DEBUG) m_logger.release();
        else m_logger.drop();
        std::fprintf(stderr, "qd_host: error: %s\n", message.get_data());
        return false;
    }

    bool module_folders(CoreVector<CoreString>& folders)
    {
        for (const CoreString& folder : m_options.modules) {
            if (!SysFilesystem::folder_exists(folder)) return fail("the module folder '" + folder + "' does not exist");
            folders.add(folder);
        }
        const CoreString setting = sys_get_env(s_modules_setting);
        for (unsigned int start = 0; start < setting.get_length();) {
            unsigned int end = setting.find(':', start);
            if (end == CoreBasicString::npos) end = setting.get_length();
            const CoreString folder = setting.sub_string(start, end - start);
            if (!folder.is_empty() && SysFilesystem::folder_exists(folder)) folders.add(folder);
            else if (!folder.is_empty())
                CORE_LOG_WARNING("The module folder '" << folder << "' of " << s_modules_setting << " does not exist.\n");
            start = end + 1;
        }
        const CoreString built(QD_HOST_DEFAULT_MODULES);
        if (!built.is_empty() && SysFilesystem::folder_exists(built)) folders.add(built);
        if constexpr (s_gui) add_gui_module_folders(folders);
        return true;
    }

    // The framework's start-up as the host does it: base classes, variables,
    // preferences, directives, the expression bindings' handlers, commands,
    // then modules.
    void start()
    {
        OfObjectFactory& factory = m_app->get_factory();
        OfClassFactory& classes = factory.get_classes();
        // The bases that the framework's writers and queries name.
        for (const char* base : {"Generic", "ProjectItem"})
            if (!classes.exists(base)) classes.add(base, "", 0);
        // What the geometry plug-ins derive from and are given, in either
        // mode (the terminal application has them from its start).
        declare_geometry_classes(classes);
        ModuleStagesSource::install_default();
        if constexpr (s_gui) m_app->get_resources();
        factory.init_vars();
        m_app->populate_prefs();
        OfObjectFactory::register_directives(*m_app);
        AppItemRules::connect_expression_bindings(factory);
        host_commands::register_commands(*m_app);
        if constexpr (s_gui) start_gui_services();
        classes.scan_modules();
        if constexpr (s_gui) register_gui_classes(classes);
        else m_app->on_modules_scanned();
        m_base_lookup_paths = m_app->get_lookup_paths();
    }

    // The end of one step of the loop: queued changes replay, expressions update.
    void end_step()
    {
        m_app->raise_evaluation_ended();
        m_app->process_expressions();
        m_app->flush_progress_bars();
    }

    bool load(const CoreString& project)
    {
        // A load checks each file that a directive or a reference reads once:
        // the directive checks it, then its reference's load would again.
        struct CheckedFiles {
            Host& host;
            explicit CheckedFiles(Host& owner) : host(owner) { host.m_checked_files.emplace(); }
            ~CheckedFiles() { host.m_checked_files.reset(); }
        } checked(*this);
        if (!SysFilesystem::file_exists(project)) return fail("cannot load '" + project + "': no such file");
        if (!SysFilesystem::is_regular_file(project))
            return fail("cannot load '" + project + "': it is not a regular file");
        const CoreString path = SysFilesystem::get_full_file_path(project);
        m_app->raise_project_load_start();
        // Names in the project are looked up beside it first.
        CoreVector<CoreString> lookup;
        lookup.add(SysFilesystem::get_folder(path));
        for (const CoreString& folder : m_base_lookup_paths) lookup.add(folder);
        m_app->set_lookup_paths(lookup);
        m_app->clear_load_error();
        m_logger.hold();

        if (is_binary(path)) return fail("'" + project + "' is not a project file: it holds binary data, not serial text");
        ParserFile file;
        if (!OfObjectFactory::read_project_file(path, file, lookup)) return fail(read_failure(project));
        if (!check_parse(project)) return false;
        if (!check_entries(project, file.get_root())) return false;
        if (!check_recognised(project, file.get_root())) return false;

        AppProgressBar* bar = m_app->create_progress_bar("Loading " + SysFilesystem::get_filename(project), false, false);
        OfSerialOptions options(*m_app, OfSerialOptions::MODE_DEFAULT);
        options.m_folder = SysFilesystem::get_folder(path);
        options.m_filename = path;
        unsigned int objects = 0, contexts = 0;
        // Counted after the directives, so that imported items count too.
        OfContext& root = m_app->get_factory().get_root();
        const unsigned int objects_before = root.get_all_objects_count(OfItem::empty_flags_mask);
        const unsigned int contexts_before = root.get_all_contexts_count(OfItem::empty_flags_mask);
        m_app->push_loading_file(path);
        m_app->init_directives();
        // Loaded values are no edits: automatic keying does not collect them.
        m_app->get_factory().accept_keyables(false);
        const bool loaded = m_app->get_factory().load_project(file, options, objects, contexts, bar);
        m_app->execute_directives();
        m_app->set_current_project_filename(path);
        m_app->get_factory().accept_keyables(true);
        m_app->pop_loading_file();
        bar->destroy();
        end_step();
        m_app->end_progress_line();
        if (!m_app->get_load_error().is_empty()) return fail(m_app->get_load_error());
        if (!check_parse(project)) return false;
        if (!loaded) return fail("cannot load '" + project + "'" + first_held(": "));
        // References read their files once the project is in place.
        ReferenceChain chain;
        chain.push(path);
        m_app->get_factory().accept_keyables(false);
        const bool referenced = load_references(m_app->get_factory().get_root(), chain);
        m_app->get_factory().accept_keyables(true);
        if (!referenced) return false;
        if (!m_app->get_load_error().is_empty()) return fail(m_app->get_load_error());
        if (!check_expression_cycles(project)) return false;
        for (const CoreLogMessage& message : m_logger.get_held())
            if (message.get_level() <= CoreLogHandler::LEVEL_ERROR ||
                message.get_text().begins_with("Failed to load object"))
                return fail("cannot load '" + project + "': " + trimmed(message.get_text()));
        m_logger.release();
        objects = root.get_all_objects_count(OfItem::empty_flags_mask) - objects_before;
        contexts = root.get_all_contexts_count(OfItem::empty_flags_mask) - contexts_before;
        std::printf("Loaded '%s': %u objects, %u contexts\n", project.get_data(), objects, contexts);
        std::fflush(stdout);
        return true;
    }

    // An expression that reads itself would build on its last result at
    // each load: refused as a cycle of references is.
    bool check_expression_cycles(const CoreString& project)
    {
        // Mostly none closes a cycle: only then are the objects walked, for the first one in their order.
        if (!OfExpression::Expression::is_any_attr_expression_cyclic(m_app->get_factory())) return true;
        CoreArray<OfObject*> objects;
        m_app->get_factory().get_root().get_all_objects(objects, OfItem::empty_flags_mask, true);
        for (OfObject* object : objects) {
            for (unsigned int a = 0; a < object->get_attribute_count(); ++a) {
                const OfAttr* attr = object->get_attribute(a);
                if (!attr->is_any_expression_bound()) continue;
                for (unsigned int i = 0; i < attr->get_value_count(); ++i) {
                    if (!attr->is_expression_cyclic(i)) continue;
                    CoreString text = "cannot load '" + project + "': the expression of '" + attr->get_full_name() + "[";
                    text += i;
                    return fail(text + "]' reads its own value (a cyclic dependency)");
                }
            }
        }
        return true;
    }

    CoreString read_failure(const CoreString& project) const
    {
        unsigned int line = 0, column = 0;
        CoreString text;
        if (m_logger.find_parse_error(line, column, text)) return parse_message(project, line, column, text);
        for (const CoreLogMessage& message : m_logger.get_held())
            if (message.get_text().find("is not a regular file") != CoreBasicString::npos)
                return "cannot load '" + project + "': " + trimmed(message.get_text());
        for (const CoreLogMessage& message : m_logger.get_held())
            if (message.get_text().find("is incomplete or corrupt") != CoreBasicString::npos)
                return "'" + project + "' is cut off: its groups or strings do not close";
        return "'" + project + "' is not a project file: it is not serial text";
    }

    // Control bytes other than line ends and tabs in the first block; the
    // enciphered form is the reader's to judge.
    static bool is_binary(const CoreString& path)
    {
        SysFile file;
        if (!file.open(path, SysFile::FILE_MODE_READ, SysFile::FILE_TYPE_BINARY)) return false;
        char block[4096];
        const long long got = file.read(block, 1, sizeof(block));
        if (got >= 4 && std::memcmp(block, "KOBF", 4) == 0) return false;
        for (long long i = 0; i < got; ++i) {
            const unsigned char c = static_cast<unsigned char>(block[i]);
            if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t') || c == 0x7f) return true;
        }
        return false;
    }

    static CoreString parse_message(const CoreString& project, unsigned int line, unsigned int column,
                                    const CoreString& text)
    {
        CoreString message = "'" + project + "', line ";
        message += line;
        message += ", column ";
        message += column;
        // The reader quotes the word it stopped at: shown printable and short.
        CoreString shown;
        for (unsigned int i = 0; i < text.get_length() && i < 80; ++i)
            shown += static_cast<unsigned char>(text[i]) < 0x20 ? '?' : text[i];
        if (text.get_length() > 80) shown += "...";
        message += ": parse error: " + shown;
        return message;
    }

    // Syntax errors among entries only warn in the reader; a project is read whole or not at all.
    bool check_parse(const CoreString& project)
    {
        unsigned int line = 0, column = 0;
        CoreString text;
        if (!m_logger.find_parse_error(line, column, text)) return true;
        return fail(parse_message(project, line, column, text));
    }

    // Every entry of the project's contexts is one the loader can place: a
    // context with one name and its group, an object of a class that exists
    // (asking for one loads the module named after it) with a name, values
    // its attributes can hold. Otherwise the first such entry refuses the
    // project with its line and column, rather than being dropped.
    bool check_entries(const CoreString& project, const ParserGroup& group)
    {
        const CoreString message = entry_problem(project, group);
        return message.is_empty() || fail(message);
    }

    // A file with entries of which none is a project's (a context, an object,
    // a directive, a header word or a setting of the root context) is some
    // other text: the loader would skip them all and leave an empty project,
    // which a save would then write over it. A file with no entry at all
    // (empty, or comments only) is an empty project.
    bool check_recognised(const CoreString& project, const ParserGroup& root)
    {
        const CoreString message = unrecognised_problem(project, root);
        return message.is_empty() || fail(message);
    }

    static CoreString unrecognised_problem(const CoreString& project, const ParserGroup& root)
    {
        static const char* const s_settings[] = {"comment", "colortag", "locked",    "disabled", "copy_from",
                                                 "source",  "options",  "positions", "CAM"};
        const ParserEntry* first = nullptr;
        for (const ParserEntry* entry : root.get_all_entries()) {
            if (!entry) continue;
            if (entry->get_type() != ParserEntry::TYPE_IDENTIFIER) return CoreString();
            for (unsigned int v = 0; v < entry->get_value_count(); ++v)
                if (entry->is_value_group(v)) return CoreString();
            for (const char* setting : s_settings)
                if (entry->is_named(CoreString(setting))) return CoreString();
            if (!first) first = entry;
        }
        if (!first) return CoreString();
        CoreString shown;
        const CoreString& name = first->get_name();
        for (unsigned int i = 0; i < name.get_length() && i < 80; ++i) shown += name[i];
        if (name.get_length() > 80) shown += "...";
        CoreString message = "'" + project +
                             "' is not a project file: none of its entries is a context, an object or a project "
                             "setting (the first, '" +
                             shown + "', at line ";
        message += first->get_line();
        message += ", column ";
        message += first->get_column();
        return message + ")";
    }

    CoreString entry_problem(const CoreString& project, const ParserGroup& group)
    {
        OfClassFactory& classes = m_app->get_factory().get_classes();
        const CoreString context_word = "Context", reference_word = "Reference";
        auto at = [&project](const ParserEntry& entry, const CoreString& what) {
            CoreString message = "'" + project + "', line ";
            message += entry.get_line();
            message += ", column ";
            message += entry.get_column();
            return message + ": " + what;
        };
        // Names are compared in the tree: asking an entry for its name copies
        // it out. Objects mostly come in runs of one class, looked up once.
        const OfClass* last_class = nullptr;
        CoreString last_class_name;
        // The index of the class's attribute named like the object's name
        // entry (none, mostly), found once for the run.
        static const CoreString s_name("name");
        unsigned int name_index = 0xFFFFFFFFu;
        // The run's class attributes, read out of the prototype once.
        std::vector<ClassAttr> attrs;
        for (unsigned int i = 0; i < group.get_entry_count(); ++i) {
            const ParserEntry* entry = const_cast<ParserGroup&>(group).get_entry(i);
            if (!entry || entry->get_type() != ParserEntry::TYPE_IDENTIFIER) continue;
            const unsigned int count = entry->get_value_count();
            if (entry->is_named(context_word)) {
                if (count == 1 && entry->is_value_string(0)) return at(*entry, "the context entry has no group");
                if (count != 2 || !entry->is_value_group(1))
                    return at(*entry, "a context entry holds one name and a group");
                if (!entry->is_value_string(0)) return at(*entry, "the name of a context is not a string");
                const CoreString inner = entry_problem(project, *const_cast<ParserEntry*>(entry)->get_group(1));
                if (!inner.is_empty()) return inner;
                continue;
            }
            // A saved reference context reads its files while the project loads.
            if (entry->is_named(reference_word) && count == 2 && entry->is_value_group(1)) {
                const CoreString problem = referenced_files_problem(*const_cast<ParserEntry*>(entry)->get_group(1));
                if (!problem.is_empty()) return problem;
                continue;
            }
            // Objects are "<Class> { ... }"; the other entries hold no group first.
            if (count != 1 || !entry->is_value_group(0)) continue;
            if (!last_class || !entry->is_named(last_class_name)) {
                const CoreString& name = entry->get_name();
                if (name.is_empty() || name[0] < 'A' || name[0] > 'Z') continue;
                const OfClass* cls = classes.get(name);
                if (!cls) return at(*entry, "unknown class '" + name + "'");
                last_class = cls;
                last_class_name = name;
                const OfObject& proto = cls->get_proto();
                name_index = proto.find_attribute_index(s_name);
                attrs.resize(proto.get_attribute_count());
                for (unsigned int a = 0; a < attrs.size(); ++a) {
                    const OfAttr& attr = *proto.get_attribute(a);
                    attrs[a] = ClassAttr{&attr.get_name(), attr.get_type()};
                }
            }
            const CoreString inner = object_problem(*entry, *last_class, attrs, name_index, at);
            if (!inner.is_empty()) return inner;
        }
        return CoreString();
    }

    // A class attribute's name and type, as the entries' check reads them.
    struct ClassAttr {
        const CoreString* name;
        OfAttr::Type type;
    };

    template <typename At>
    CoreString object_problem(const ParserEntry& object, const OfClass& cls, const std::vector<ClassAttr>& attrs,
                              const unsigned int& name_index, const At& at) const
    {
        const ParserGroup& group = *const_cast<ParserEntry&>(object).get_group(0);
        static const CoreString s_name("name");
        const ParserEntry* name = group.get_entry(s_name);
        if (!name) return at(object, "the object has no name");
        // Its characters are asked where the tree keeps them: no value object is made.
        const char* chars = nullptr;
        unsigned int length = 0;
        if (name->get_value_count() != 1 || !name->is_value_string(0) || !name->get_string_chars(0, chars, length) ||
            length == 0)
            return at(*name, "the name of an object is not a string");
        OfClassFactory& classes = m_app->get_factory().get_classes();
        const OfObject& proto = cls.get_proto();
        // Entries mostly follow the class's attributes: the next one is tried
        // first, without copying the entry's name out of the tree.
        unsigned int next = 0;
        for (unsigned int i = 0; i < group.get_entry_count(); ++i) {
            const ParserEntry* entry = const_cast<ParserGroup&>(group).get_entry(i);
            // The name entry, checked above, names no attribute of the class
            // unless the class has one of that name.
            if (entry == name && name_index == 0xFFFFFFFFu) continue;
            if (!entry || entry->get_type() != ParserEntry::TYPE_IDENTIFIER) continue;
            const ClassAttr* attr = nullptr;
            if (next < attrs.size() && entry->is_named(*attrs[next].name)) {
                attr = &attrs[next++];
            } else {
                // The object's name entry takes the index found for its class.
                const unsigned int index =
                    entry->is_named(s_name) ? name_index : proto.find_attribute_index(entry->get_name());
                if (index != 0xFFFFFFFFu) {
                    attr = &attrs[index];
                    next = index + 1;
                }
            }
            const unsigned int count = entry->get_value_count();
            if (!attr) {
                if (count == 1 && entry->is_value_group(0)) {
                    const CoreString& word = entry->get_name();
                    if (!word.is_empty() && word[0] >= 'A' && word[0] <= 'Z' && classes.get(word))
                        return at(*entry, "an object inside an object");
                }
                continue;
            }
            const CoreString& key = *attr->name;
            if (count == 0 || entry->is_value_group(0)) continue;
            for (unsigned int v = 0; v < count; ++v) {
                const ParserValue::Type type = entry->get_value_type(v);
                const bool number = type == ParserValue::TYPE_INT || type == ParserValue::TYPE_DOUBLE;
                switch (attr->type) {
                case OfAttr::TYPE_DOUBLE:
                    if (!number) return at(*entry, "the value of '" + key + "' is not a number");
                    break;
                case OfAttr::TYPE_LONG:
                    if (type != ParserValue::TYPE_INT) return at(*entry, "the value of '" + key + "' is not a whole number");
                    break;
                case OfAttr::TYPE_BOOL:
                    if (type != ParserValue::TYPE_BOOL && type != ParserValue::TYPE_INT)
                        return at(*entry, "the value of '" + key + "' is not a boolean");
                    break;
                case OfAttr::TYPE_REFERENCE:
                    if (type != ParserValue::TYPE_STRING)
                        return at(*entry, "the value of '" + key + "' is not an item path");
                    break;
                default: break;
                }
            }
        }
        return CoreString();
    }

    CoreString referenced_files_problem(const ParserGroup& reference)
    {
        const ParserEntry* options = const_cast<ParserGroup&>(reference).get_entry("options");
        if (!options || options->get_value_count() != 1 || !options->is_value_group(0)) return CoreString();
        const ParserEntry* names = const_cast<ParserEntry*>(options)->get_group(0)->get_entry("filename");
        for (unsigned int i = 0; names && i < names->get_value_count(); ++i) {
            if (!names->is_value_string(i)) continue;
            // Missing files and cycles are told once the references load.
            const CoreString file = m_app->resolve_project_file(names->get_string(i));
            if (file.is_empty() || !SysFilesystem::is_regular_file(file)) continue;
            const CoreString problem = check_file(file);
            if (!problem.is_empty()) return problem;
        }
        return CoreString();
    }

    // What the loader would meet in another project file (imported or
    // referenced), checked before it is read into the scene: its syntax and
    // its entries, in that file's own name. Empty when it is fine.
    CoreString check_file(const CoreString& file)
    {
        // A file met again below itself is a cycle, told where references load.
        for (const CoreString& checking : m_checking)
            if (checking == file) {
                ++m_partial_checks;
                return CoreString();
            }
        // A check that passed over no file above it holds wherever it is met
        // again: a chain of saved references is checked once a file.
        if (m_checked_files)
            if (const CoreString* known = m_checked_files->find(file)) return *known;
        // Saved references load inside the one that refers to them, as imports do.
        if (m_checking.size() >= s_max_import_depth) {
            CoreString text = "'" + file + "' is referred to below more than ";
            text += s_max_import_depth;
            return text + " nested files";
        }
        const unsigned int partial = m_partial_checks;
        m_checking.push_back(file);
        const CoreString problem = check_file_once(file);
        m_checking.pop_back();
        if (m_checked_files && (m_checking.empty() || partial == m_partial_checks)) m_checked_files->set(file, problem);
        return problem;
    }

    CoreString check_file_once(const CoreString& file)
    {
        const size_t from = m_logger.get_held().size();
        ParserFile parsed;
        CoreVector<CoreString> lookup;
        lookup.add(SysFilesystem::get_folder(file));
        for (const CoreString& folder : m_app->get_lookup_paths()) lookup.add(folder);
        const bool read = OfObjectFactory::read_project_file(file, parsed, lookup);
        unsigned int line = 0, column = 0;
        CoreString text;
        if (m_logger.find_parse_error(line, column, text, from)) return parse_message(file, line, column, text);
        if (!read) return read_failure(file);
        const CoreString problem = entry_problem(file, parsed.get_root());
        return problem.is_empty() ? unrecognised_problem(file, parsed.get_root()) : problem;
    }

    // The files that lead to a reference, outermost first, with how often
    // each is among them: a chain of references is as deep as it is long, so
    // a file is looked up in it, not compared with each.
    struct ReferenceChain {
        std::vector<CoreString> files;
        CoreHashTable<CoreString, uint32_t> counts;
        void push(const CoreString& file)
        {
            files.push_back(file);
            ++counts[file];
        }
        void resize(const size_t& depth)
        {
            while (files.size() > depth) {
                if (uint32_t* count = counts.find(files.back()); count && --*count == 0) counts.remove(files.back());
                files.pop_back();
            }
        }
        bool holds(const CoreString& file) const { return counts.find(file) != nullptr; }
    };

    // Loads every reference below the context, outer ones first: none may
    // name a missing file or one of the files that lead to it. A chain of
    // referenced files nests a level deeper a file: the walk keeps its own
    // stack of levels instead of the call stack.
    bool load_references(OfContext& top, ReferenceChain& chain)
    {
        struct Level {
            CoreArray<OfContext*> children;
            unsigned int next = 0;
            // The chain's length to go back to once the level is done.
            size_t depth = 0;
        };
        std::vector<Level> levels;
        auto enter = [&levels](OfContext& context, const size_t& depth) {
            Level& level = levels.emplace_back();
            context.get_contexts(level.children, OfItem::empty_flags_mask);
            level.depth = depth;
        };
        enter(top, chain.files.size());
        const unsigned int max_depth = App::max_context_depth();
        while (!levels.empty()) {
            Level& level = levels.back();
            if (level.next == level.children.get_count()) {
                chain.resize(level.depth);
                levels.pop_back();
                continue;
            }
            OfContext* child = level.children[level.next++];
            OfContextEngine& engine = child->get_engine();
            if (!engine.is_file_reference_engine()) {
                enter(*child, chain.files.size());
                continue;
            }
            auto& reference = static_cast<OfFileReferenceContextEngine&>(engine);
            // The reference's contents go below it, levels.size() deep.
            if (levels.size() >= max_depth) {
                CoreString text = "'" + chain.files.back() + "' refers to other files from contexts nested ";
                text += static_cast<unsigned int>(levels.size());
                text += " levels deep, past the ";
                text += max_depth;
                return fail(text + " levels a load takes");
            }
            const size_t depth = chain.files.size();
            for (const CoreString& name : reference.get_filenames()) {
                if (name.is_empty()) continue;
                const CoreString file = m_app->resolve_project_file(name);
                if (file.is_empty())
                    return fail("'" + chain.files.back() + "' refers to the missing file '" + name + "'");
                if (chain.holds(file)) {
                    CoreString text = "cycle of references: ";
                    for (const CoreString& step : chain.files) text += "'" + step + "' -> ";
                    return fail(text + "'" + file + "'");
                }
                const CoreString problem = check_file(file);
                if (!problem.is_empty()) return fail(problem);
                m_app->add_read_file(file);
                chain.push(file);
            }
            if (!reference.is_loaded()) {
                // Directives met in the referenced files see the files that lead to them.
                for (const CoreString& file : chain.files) m_app->push_loading_file(file);
                reference.update_content(OfSerialOptions::get_default());
                for (size_t i = 0; i < chain.files.size(); ++i) m_app->pop_loading_file();
                // From now on edits of the referenced items are kept as overrides.
                if (OfOverrides* overrides = reference.get_overrides()) overrides->set_listening_events(true);
            }
            if (!reference.is_loaded())
                return fail("cannot load the reference '" + child->get_full_name() + "'" + first_held(": "));
            enter(*child, depth);
        }
        return true;
    }

    CoreString first_held(const char* separator) const
    {
        for (const CoreLogMessage& message : m_logger.get_held())
            if (message.get_level() <= CoreLogHandler::LEVEL_WARNING)
                return separator + trimmed(message.get_text());
        return CoreString();
    }

    static CoreString trimmed(const CoreString& text)
    {
        unsigned int end = text.get_length();
        while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '.')) --end;
        return text.sub_string(0, end);
    }

    bool set_value(const CoreString& assignment)
    {
        const unsigned int equal = assignment.find('=');
        if (equal == CoreBasicString::npos || equal == 0)
            return fail("--set '" + assignment + "': expected ITEM_PATH.ATTR=VALUE");
        const CoreString path = assignment.sub_string(0, equal);
        const CoreString value = assignment.sub_string(equal + 1);
        OfCommandCaller* caller = m_app->get_command_manager().get_caller(host_commands::s_set_value);
        if (!caller) return fail("no command sets attribute values");
        m_logger.hold();
        CoreArray<CoreString> paths(1);
        paths[0] = path;
        const bool done = !caller->call(nullptr, OfCommandArgument(paths), OfCommandArgument(value)).is_null();
        end_step();
        if (!done) {
            const CoreString& refusal = host_commands::get_last_refusal();
            return fail("--set '" + assignment + "': " + (refusal.is_empty() ? CoreString("refused") : refusal));
        }
        m_logger.release();
        return true;
    }

    bool print(const CoreString& path)
    {
        OfObjectFactory& factory = m_app->get_factory();
        OfItem* item = factory.item_exists(path);
        if (!item) return fail("--print: no item '" + path + "'");
        OfSerialOptions options(*m_app, OfSerialOptions::MODE_DEFAULT);
        std::unique_ptr<ParserEntry> entry(item->is_context() ? item->to_context()->serialize(options, nullptr)
                                                              : item->to_object()->serialize(options));
        if (!entry) return fail("--print: '" + path + "' has no entry text");
        CoreString text;
        entry->get_text(text, true, 1);
        std::printf("%s\n", text.get_data());
        std::fflush(stdout);
        return true;
    }

    bool save(const CoreString& target)
    {
        // A save over a file the project imports or refers to would make the
        // project read itself (a cycle of references) or lose that file.
        const CoreString full = SysFilesystem::get_full_file_path(target);
        for (const CoreString& read : m_app->get_read_files())
            if (!full.is_empty() && (read == full || SysFilesystem::get_full_file_path(read) == full))
                return fail("cannot save '" + target + "': the project imports or refers to that file");
        // The save renames a new file over the old one, which would replace a
        // file its owner made read-only (even for root): refused instead.
        unsigned int permissions = 0;
        if (SysFilesystem::is_regular_file(full) && SysFilesystem::get_file_permissions(full, permissions) &&
            (permissions & 0200) == 0)
            return fail("cannot save '" + target + "': the file is read-only");
        // The writer's own failure would not say why.
        const CoreString folder = SysFilesystem::get_folder(target);
        if (!folder.is_empty() && !SysFilesystem::folder_exists(folder))
            return fail("cannot save '" + target + "': " +
                        (SysFilesystem::file_exists(folder) ? "'" + folder + "' is a file, not a folder"
                                                            : "the folder '" + folder + "' does not exist"));
        m_logger.hold();
        AppProgressBar* bar = m_app->create_progress_bar("Saving " + SysFilesystem::get_filename(target), false, false);
        bar->set_value(0.0f);
        // The save writes a temporary file beside the target and renames it
        // over it once complete, so a failure leaves the previous file.
        const bool saved = m_app->get_factory().save_project(target);
        if (saved) bar->set_value(1.0f);
        bar->destroy();
        end_step();
        m_app->end_progress_line();
        if (!saved) return fail("cannot save '" + target + "'" + first_held(": "));
        m_logger.release();
        std::printf("Saved '%s'\n", target.get_data());
        std::fflush(stdout);
        return true;
    }

    // Resident and peak memory as the kernel counts them.
    static void read_process_memory(SysStatMemory& memory)
    {
        SysFile status;
        CoreString text;
        if (!status.open("/proc/self/status", SysFile::FILE_MODE_READ, SysFile::FILE_TYPE_BINARY)) return;
        // The kernel reports no size for its files: read up to a bound.
        status.read(text, 1 << 16);
        auto field = [&text](const char* key) {
            const unsigned int at = text.find(key);
            if (at == CoreBasicString::npos) return 0ull;
            return std::strtoull(text.get_data() + at + std::strlen(key), nullptr, 10) * 1024ull;
        };
        memory.total = field("VmRSS:");
        memory.peak = field("VmHWM:");
    }

    void print_statistics()
    {
        SysStatistic statistic;
        read_process_memory(statistic.memory);
        statistic.memory.available = sys_get_available_memory();
        statistic.application.core = m_app->get_memory_size();
        statistic.application.total_memory_size = statistic.application.core;
        m_app->get_factory().get_statistics(statistic);
        const unsigned long long accounted = statistic.application.total_memory_size + statistic.scene.memory.memory_size;
        statistic.memory.unaccounted = statistic.memory.total > accounted ? statistic.memory.total - accounted : 0;
        std::printf("%s", statistic.get_digest().get_data());
        std::fflush(stdout);
    }

    const Options& m_options;
    HostLogger& m_logger;
    std::unique_ptr<App> m_app;
    CoreString m_failure;
    CoreVector<CoreString> m_base_lookup_paths;
    std::vector<CoreString> m_checking;
    // How many checks met a file above them (their result holds only there).
    unsigned int m_partial_checks = 0;
    // While a project loads: the files checked, with what the check found.
    std::optional<CoreHashTable<CoreString, CoreString>> m_checked_files;
};


} // namespace host_run
