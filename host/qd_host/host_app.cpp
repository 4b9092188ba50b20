/*
 * Sets up the object factory with its resource manager and module stages, and takes them down in
 * an order that keeps each alive while the others still need it. Between the two, most calls are
 * passed on: overrides to the context's engine, if it is of the right kind, and item rules to
 * AppItemRules, after contexts and objects are turned into full names. Script calls all fail
 * through one helper. The console bar keeps its state in m_drawn_percent, which progress_update
 * sets and end_progress_line resets.
 */
#include "qd_host/host_app.h"

#include <cstdio>
#include <mutex>

#include "qd_application/app_folders.h"
#include "qd_application/app_item_rules.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_modules/module_geometry_classes.h"
#include "qd_modules_stages/module_stages_source.h"
#include "qd_of/of_class.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_object.h"
#include "qd_pbr_core/pbr_lut.h"
#include "qd_resources/resource_manager.h"
#include "qd_system/sys_file.h"
#include "qd_system/sys_filesystem.h"
#include "qd_system/sys_process.h"
#include "qd_system/sys_thread_task.h"

HostApp::HostApp(const CoreVector<CoreString>& library_paths)
{
    // Comes first because the factory is handed a plain pointer to it two lines below.
    m_resources = std::make_unique<ResourceManager>(*this);
    m_factory = std::make_unique<OfObjectFactory>(*this, library_paths);
    m_factory->set_resource_manager(m_resources.get());
    // The stages the module system gives scene objects (their geometry,
    // a plain geometry's acceleration structure) and the classes the
    // geometry plug-ins derive from.
    ModuleStagesSource::install_default();
    declare_geometry_classes(m_factory->get_classes());
}

// Has to follow the folder scan: before it the class does not exist, and the call would make no
// tables and report nothing.
void HostApp::on_modules_scanned()
{
    // The physical materials make their albedo tables for the GUI's
    // application object alone: without them no rough lobe would be
    // normalised here, unlike in the GUI.
    if (m_factory->get_classes().exists("PhysicalMaterial")) {
        PbrLutManager::init(*this);
        PbrBuiltinLutHelpers::init();
    }
}

HostApp::~HostApp()
{
    // Tasks still running could be using the objects removed next, so they finish first. An
    // application without a task manager has nothing to wait for.
    if (SysThreadTaskManager* tasks = get_task_manager()) tasks->wait_until_completed();
    // The objects' stages hold items of the factory's lite manager.
    m_factory->remove_all_objects();
    // install_default() is called here for the source it returns. The release takes the factory by
    // reference, so it has to come before the reset below.
    ModuleStagesSource::install_default().release_lite_manager(*m_factory);
    m_factory.reset();
    m_resources.reset();
    app_release_private_temp_folder(m_private_temp_folder);
}

// The argument is ignored: the event is raised and nothing is waited for, as no evaluation runs
// here.
void HostApp::stop_evaluation(const bool&) { raise_event("EVT_ID_APPLICATION_EVALUATION_INTERRUPTED"); }

bool HostApp::request_temp_sub_folder(const CoreString& name, CoreString& folder)
{
    // Two threads making the first request together could otherwise both find the private folder
    // unset and each make one.
    const std::lock_guard<std::mutex> lock(m_temp_lock);
    return app_request_temp_sub_folder(*this, m_private_temp_folder, name, folder);
}

// ---- Overrides ------------------------------------------------------------------------------

namespace {
// The engine's class is checked before the cast; null for another kind turns the three calls below
// into no-ops.
OfOverridesContextEngine* overrides_engine(OfContext& context)
{
    OfContextEngine& engine = context.get_engine();
    return engine.is_kindof(OfOverridesContextEngine::class_info()) ? static_cast<OfOverridesContextEngine*>(&engine)
                                                                   : nullptr;
}
} // namespace

void HostApp::clear_context_overrides(OfContext& context)
{
    if (OfOverridesContextEngine* engine = overrides_engine(context)) engine->clear_overrides();
}

void HostApp::cleanup_context_overrides(OfContext& context)
{
    if (OfOverridesContextEngine* engine = overrides_engine(context)) engine->cleanup_overrides();
}

void HostApp::create_override_group(OfContext& context)
{
    if (OfOverridesContextEngine* engine = overrides_engine(context)) engine->create_override_group();
}

// ---- Scripts -----------------------------------------------------------------------------------

namespace {
bool no_scripts(CoreString& output)
{
    // Cleared so that text left from an earlier call is not taken for this script's output.
    output.clear();
    CORE_LOG_ERROR("This host runs no scripts.\n");
    return false;
}
} // namespace

bool HostApp::run_single_script(const SysFile&)
{
    CoreString output;
    return no_scripts(output);
}
bool HostApp::run_single_script(const SysFile&, CoreString& output) { return no_scripts(output); }
bool HostApp::run_single_script(const CoreString&)
{
    CoreString output;
    return no_scripts(output);
}
bool HostApp::run_single_script(const CoreString&, CoreString& output) { return no_scripts(output); }

// ---- Item rules ----------------------------------------------------------------------------------

bool HostApp::check_filter_matches(const CoreString& base, const CoreString& name, const CoreString& rule) const
{
    return AppItemRules::matches(base, name, rule);
}

bool HostApp::check_filter_matches(const OfContext& context, const CoreString& name, const CoreString& rule) const
{
    return check_filter_matches(context.get_full_name(), name, rule);
}

bool HostApp::check_filter_matches(const OfContext& context, const OfObject& object, const CoreString& rule) const
{
    return check_filter_matches(context.get_full_name(), object.get_full_name(), rule);
}

void HostApp::get_matching_objects(CoreVector<OfObject*>& out, const CoreString& rule, const CoreString& class_name,
                                   const CoreBitFieldHelper& filter, bool flag) const
{
    get_matching_objects(out, rule, m_factory->get_root(), class_name, filter, flag);
}

// The last flag is unnamed and unused, so the overloads that pass it on give the same result for
// true and false.
void HostApp::get_matching_objects(CoreVector<OfObject*>& out, const CoreString& rule, const OfContext& context,
                                   const CoreString& class_name, const CoreBitFieldHelper& filter, bool) const
{
    AppItemRules::get_matching_objects(out, rule, context, class_name, filter);
}

void HostApp::get_matching_objects(CoreVector<OfObject*>& out, const CoreString& rule, const OfContext& context,
                                   const CoreBasicArray<CoreString>& class_names, const CoreBitFieldHelper& filter,
                                   bool flag) const
{
    // One search per class name, all into the same out; with no class names, out stays as it was.
    for (const CoreString& class_name : class_names) get_matching_objects(out, rule, context, class_name, filter, flag);
}

bool HostApp::get_matching_contexts(CoreSet<OfContext*>& out, const CoreString& rule, const OfContext& context) const
{
    return AppItemRules::get_matching_contexts(out, rule, context);
}

// ---- Console progress ----------------------------------------------------------------------------

void HostApp::progress_update()
{
    if (!m_progress_shown) return;
    flush_progress_bars();
    if (get_progress_bars_count() == 0) return;
    // Rounds to the nearest whole percent: 0.426 gives 42.6 + 0.5, cut to 43. An unchanged percent
    // is not drawn again.
    const int percent = static_cast<int>(get_progress_bar_value(0) * 100.0f + 0.5f);
    if (percent == m_drawn_percent) return;
    m_drawn_percent = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
    const int width = 40;
    // The division rounds down, so 43% fills 17 of 40 cells and 99% fills 39: the bar is full only
    // at 100%.
    const int filled = m_drawn_percent * width / 100;
    char bar[width + 1];
    for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
    bar[width] = '\0';
    // The carriage return draws over the previous bar. Padding and cutting the text to 24
    // characters keeps the line's length constant, so a shorter text leaves no remains of a longer
    // one.
    std::fprintf(stderr, "\r%-24.24s [%s] %3d%%", get_progress_bar_text(0).get_data(), bar, m_drawn_percent);
    std::fflush(stderr);
}

void HostApp::end_progress_line()
{
    // -1 means that no bar line is open, so a second call prints nothing. Going back to -1 also
    // lets the next bar draw at the percent where the last one stopped.
    if (m_drawn_percent < 0) return;
    std::fprintf(stderr, "\n");
    m_drawn_percent = -1;
}
