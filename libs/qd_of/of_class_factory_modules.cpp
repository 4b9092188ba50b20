// Module loading: the library folders, the scan, loading one module and
// calling its entry point, and loading the module of a class on demand.
#include <exception>

#include "qd_base/core_log.h"
#include "qd_dynlib/dso_file.h"
#include "qd_of/of_app.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object_factory.h"
#include "qd_system/sys_filesystem.h"

namespace {
// The signature a module's entry point must have. It is looked up by name and cast, so nothing
// checks that the two agree.
typedef void (*RegisterModule)(OfApp& app, CoreVector<OfClass*>& classes);
// Held without the dot, because scan_modules compares it with the text after the last dot.
const char* const s_module_extension = "so";

// A class name that could step out of the library folder never names a file.
bool is_safe_class_name(const CoreString& name)
{
    // A single dot is allowed, so Mesh.v2 passes while Mesh..v2 does not.
    return !name.is_empty() && name.find('/') == CoreBasicString::npos && name.find('\\') == CoreBasicString::npos &&
           name.find("..") == CoreBasicString::npos && name.find('\0') == CoreBasicString::npos;
}
} // namespace

// Replaces the whole list and drops folders that do not exist. The order is kept and is the search
// order of get_class_module_path. The argument must not be m_library_paths itself, which is
// emptied before the argument is read.
void OfClassFactory::set_library_path(const CoreVector<CoreString>& folders)
{
    m_library_paths.clear();
    for (const CoreString& folder : folders) {
        if (SysFilesystem::folder_exists(folder)) m_library_paths.add(folder);
        else CORE_LOG_WARNING("OfClassFactory.set_library_path: Couldn't find path '" << folder << "'.\n");
    }
}

CoreString OfClassFactory::get_module_file_name(const CoreString& class_name)
{
    CoreString file;
    for (unsigned int i = 0; i < class_name.get_length(); ++i) {
        const char c = class_name[i];
        if (c >= 'A' && c <= 'Z') {
            // Each capital after the first character gets its own underscore, so URLNode gives
            // u_r_l_node.so. The mapping is not unique: TorusMesh and torus_mesh name the same
            // file.
            if (i > 0) file += '_';
            file += static_cast<char>(c - 'A' + 'a');
        } else {
            file += c;
        }
    }
    file += '.';
    file += s_module_extension;
    return file;
}

// The first folder that holds a regular file of the right name wins. An empty string means that
// the name was refused or that no folder has the file.
CoreString OfClassFactory::get_class_module_path(const CoreString& class_name) const
{
    if (!is_safe_class_name(class_name)) {
        CORE_LOG_WARNING("OfClassFactory.get_class_module_path: Class name '" << class_name
                                                                              << "' cannot name a module file.\n");
        return CoreString();
    }
    const CoreString file = get_module_file_name(class_name);
    for (const CoreString& folder : m_library_paths) {
        CoreString path = folder;
        if (!path.ends_with("/")) path += '/';
        path += file;
        if (SysFilesystem::is_regular_file(path)) return path;
    }
    return CoreString();
}

void OfClassFactory::add_dso(const CoreString& name, const CoreVector<OfClass*>& classes)
{
    // Records both directions: from the module's file name to its classes, and from each class
    // back to the file name.
    m_dso_classes.set(name, classes);
    for (const OfClass* cls : classes) m_class_dso.set(cls, name);
}

bool OfClassFactory::get_dso_exists(const CoreString& name) const { return m_dso_classes.contains(name); }

void OfClassFactory::scan_modules()
{
    // add_module runs code of the module, which could change the folder list. The count is
    // therefore read on each turn and the folder is copied instead of referenced.
    for (unsigned int f = 0; f < m_library_paths.get_count(); ++f) {
        const CoreString folder = m_library_paths[f];
        if (!SysFilesystem::folder_exists(folder)) {
            CORE_LOG_WARNING("OfClassFactory.scan_modules: Folder '" << folder << "' does not exist\n");
            continue;
        }
        for (const CoreString& name : SysFilesystem::get_files(folder, true, nullptr)) {
            const unsigned int dot = name.rev_find('.');
            // Only the text after the last dot counts: mesh.so is taken, mesh.so.1 is not.
            if (dot == CoreBasicString::npos || name.sub_string(dot + 1) != s_module_extension) continue;
            // Modules are known by file name without folder, so of two files with the same name
            // the one in the earlier folder is used.
            if (get_dso_exists(name)) continue;
            // Only regular files are tried: the loader would wait on a FIFO.
            const CoreString path = folder + "/" + name;
            if (!SysFilesystem::is_regular_file(path)) {
                CORE_LOG_WARNING("OfClassFactory.scan_modules: '" << path << "' is not a regular file: skipped.\n");
                continue;
            }
            add_module(path);
        }
    }
}

// Loads one module file and registers its classes. False covers a file that cannot be used, a
// module already loaded or being loaded, a missing entry point and an entry point that throws.
bool OfClassFactory::add_module(const CoreString& path)
{
    if (!SysFilesystem::file_exists(path)) {
        CORE_LOG_ERROR("OfClassFactory.add_module: File '" << path << "' does not exist.\n");
        return false;
    }
    if (!SysFilesystem::is_regular_file(path)) {
        CORE_LOG_ERROR("OfClassFactory.add_module: '" << path << "' is not a regular file.\n");
        return false;
    }
    const CoreString name = SysFilesystem::get_filename(path);
    // A module whose classes ask again for a class it defines is being loaded:
    // loading it again would never end.
    if (get_dso_exists(name) || m_loading_modules.contains(name)) {
        CORE_LOG_WARNING("AddModule: module file '" << path << "' has already been loaded. Skipping...\n");
        return false;
    }
    DsoFile dso(path);
    RegisterModule entry = reinterpret_cast<RegisterModule>(dso.get_pointer("on_register_module"));
    if (!entry) {
        CORE_LOG_ERROR("OfClassFactory.add_module: Failed to add module in '" << path << "' library.\n");
        return false;
    }
    CoreVector<OfClass*> classes;
    // Marked before the entry point runs, since that code may ask the registry for a class and
    // come back here. Both the normal path and the catch blocks reach the matching remove below.
    m_loading_modules.add(name);
    // A module that fails in its entry point is passed over: the program and
    // the other modules go on.
    bool registered = false;
    CoreString failure;
    try {
        entry(m_objects->get_application(), classes);
        registered = true;
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "an unknown exception";
    }
    m_loading_modules.remove(name);
    if (!registered) {
        CORE_LOG_ERROR("OfClassFactory.add_module: module '" << path << "' failed to register its classes (" << failure
                                                            << "): skipped.\n");
        // Takes back the classes the module had listed before it failed. The module is not
        // recorded as loaded, so a later call can try it again.
        for (OfClass* cls : classes)
            if (cls) remove(cls->get_name());
        return false;
    }
    // Runs from the back so that removing an entry does not shift those still to be visited. Null
    // entries must go before add_dso and set_dso use the list.
    for (unsigned int i = classes.get_count(); i-- > 0;) {
        if (classes[i]) continue;
        CORE_LOG_ERROR("OfClassFactory.add_module: module '" << path << "' handed back a null class: ignored.\n");
        classes.remove(i);
    }
    // Recorded even when the list is empty, so that a module without classes is not loaded again.
    // It also precedes the event, whose handlers can then already find the module of each class.
    add_dso(name, classes);
    if (!classes.is_empty()) {
        raise_add_class(classes);
        for (OfClass* cls : classes) cls->set_dso(dso);
    }
    return true;
}

OfClass* OfClassFactory::load_class_definition(const CoreString& name) const
{
    if (OfClass* cls = exists_without_alias(name)) {
        CORE_LOG_ERROR("OfClassFactory::load_class_definition: class " << name
                                                                       << " already exists and cannot be loaded twice.\n");
        return cls;
    }
    const CoreString path = get_class_module_path(name);
    if (path.is_empty() || !SysFilesystem::is_regular_file(path)) return nullptr;
    // Lookups are const but loading changes the registry, hence the cast. The result of add_module
    // is not used: what counts is whether the name is registered afterwards, since a module may
    // load well and still not define this class.
    const_cast<OfClassFactory*>(this)->add_module(path);
    return exists_without_alias(name);
}
