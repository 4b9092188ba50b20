#pragma once
// The host's application object: an OfApp over AppBase for a program without
// windows or scripts. It owns the object factory, answers the framework's
// hooks, runs the directives a load met (refusing references to missing
// files and cycles of references: HostLoading), raises the application
// events and draws progress bars on the console. It declares the
// scene-object root classes and "Geometry" that the geometry plug-ins
// derive from, installs the module system's stages, keeps the resource
// manager in which overrides of objects hold theirs, and makes the physical
// materials' albedo tables once their plug-in is registered (the plug-in
// makes them for the GUI's application object only).

#include <memory>
#include <mutex>

#include "qd_host/host_loading.h"
#include "qd_of/of_app.h"
#include "qd_of/of_object_factory.h"

class ResourceManager;

class HostApp : public HostLoading<OfApp> {
public:
    explicit HostApp(const CoreVector<CoreString>& library_paths);
    ~HostApp() override;

    OfObjectFactory& get_factory() override { return *m_factory; }
    const OfObjectFactory& get_factory() const override { return *m_factory; }

    // ---- Evaluation: this host runs none; the events flush the factory's queues.
    double get_evaluation_frame() const override { return 0.0; }
    double get_evaluation_time() const override { return 0.0; }
    double get_evaluation_quality() const override { return 1.0; }
    void stop_evaluation(const bool& wait) override;

    // ---- Folders and parenting ---------------------------------------------------
    bool request_temp_sub_folder(const CoreString& name, CoreString& folder) override;
    const CoreVector<CoreString>& get_lookup_paths() const override { return m_lookup_paths; }
    void set_lookup_paths(const CoreVector<CoreString>& paths) override { m_lookup_paths = paths; }
    bool get_use_in_place_parenting() const override { return m_in_place_parenting; }
    void set_use_in_place_parenting(const bool& value) override { m_in_place_parenting = value; }

    // ---- Scripts, languages, quitting, overrides, versions ------------------------
    bool run_single_script(const SysFile& file) override;
    bool run_single_script(const SysFile& file, CoreString& output) override;
    bool run_single_script(const CoreString& script) override;
    bool run_single_script(const CoreString& script, CoreString& output) override;
    OfClass* get_language_from_extension(const CoreString&) override { return nullptr; }
    OfClass* get_scripting_engine_from_extension(const CoreString&) override { return nullptr; }
    void quit() override { m_quit = true; }
    bool is_quitting() const { return m_quit; }
    // The actions of an override context's options: handed to its engine
    // (nothing for a context of another engine).
    void clear_context_overrides(OfContext& context) override;
    void cleanup_context_overrides(OfContext& context) override;
    void create_override_group(OfContext& context) override;
    double get_current_project_version() const override { return 4.0; }
    double get_current_object_framework_version() const override { return OfObjectFactory::get_version(); }

    // ---- Item rules: globs over full names (AppItemRules).
    bool check_filter_matches(const OfContext& context, const CoreString& name, const CoreString& rule) const override;
    bool check_filter_matches(const OfContext& context, const OfObject& object, const CoreString& rule) const override;
    bool check_filter_matches(const CoreString& base, const CoreString& name, const CoreString& rule) const override;
    void get_matching_objects(CoreVector<OfObject*>& out, const CoreString& rule, const CoreString& class_name,
                              const CoreBitFieldHelper& filter, bool flag) const override;
    void get_matching_objects(CoreVector<OfObject*>& out, const CoreString& rule, const OfContext& context,
                              const CoreString& class_name, const CoreBitFieldHelper& filter, bool flag) const override;
    void get_matching_objects(CoreVector<OfObject*>& out, const CoreString& rule, const OfContext& context,
                              const CoreBasicArray<CoreString>& class_names, const CoreBitFieldHelper& filter,
                              bool flag) const override;
    bool get_matching_contexts(CoreSet<OfContext*>& out, const CoreString& rule, const OfContext& context) const override;

    // Called by the host once the module folders are scanned: the physical
    // materials' albedo tables are made when their plug-in is there.
    void on_modules_scanned();

    // ---- Console ---------------------------------------------------------------------
    void set_progress_shown(const bool& shown) { m_progress_shown = shown; }
    // Ends the line of a progress bar drawn last, so that the next text starts on its own.
    void end_progress_line();

protected:
    void progress_update() override;

private:
    // Made before the factory and gone after it: the objects' overrides
    // unlink their resources from it as they go.
    std::unique_ptr<ResourceManager> m_resources;
    std::unique_ptr<OfObjectFactory> m_factory;
    // Made on the first request, removed with the application (or at exit).
    std::mutex m_temp_lock;
    CoreString m_private_temp_folder;
    CoreVector<CoreString> m_lookup_paths;
    bool m_in_place_parenting = false;
    bool m_quit = false;
    bool m_progress_shown = false;
    int m_drawn_percent = -1;
};
