#pragma once
// The watcher of one referenced file: linked to the resource manager under
// "referenced_project=" + the file, it reloads its reference when the
// manager reports the file changed.

#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_of/of_context_engine.h"
#include "qd_resources/resource_object.h"

class OfFileReferenceContextEngine::ResourceWatcher : public ResourceUser {
public:
    explicit ResourceWatcher(OfFileReferenceContextEngine& engine) : m_engine(&engine) {}
    ResourceWatcher(const ResourceWatcher&) = delete;
    ResourceWatcher& operator=(const ResourceWatcher&) = delete;
    ~ResourceWatcher() override;

    // Links to the file, ending the link to another one first.
    void link(const CoreString& filename);
    void refresh() override;
    // A reload rebuilds scene content: a running evaluation stops first.
    bool is_protected() const override { return true; }

    const CoreString& get_filename() const { return m_filename; }
    const ResourceConnection& get_connection() const { return m_connection; }

private:
    void unlink();

    OfFileReferenceContextEngine* m_engine;
    ResourceConnection m_connection;
    CoreString m_filename;
};

// The registry's record for an extension (any case) and an engine class, or null.
OfReferenceFileFormatLoader* of_file_reference_find_loader(const CoreClassInfo& engine_class,
                                                           const CoreString& extension);
// The extensions read by the same loading function as the loader.
void of_file_reference_extensions_of(const CoreClassInfo& engine_class, const OfReferenceFileFormatLoader* loader,
                                     CoreArray<CoreString>& extensions);
