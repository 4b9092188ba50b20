/*
 * Answers two questions about an Alembic archive without importing it: the name of its top object
 * and the full names of one object's children. Each query opens a QueryArchive for the length of
 * the call, returns false when that holds no archive, and turns an exception from the reader into
 * false. children_of finds the object asked for and abc_add_child_names appends the names.
 */
#include <exception>
#include <memory>

#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_io/abc_input_archive_handle.h"
#include "qd_alembic_io/abc_internal.h"
#include "qd_alembic_scene/abc_import.h"
#include "qd_appcore/app_base.h"

namespace {

namespace Abc = Alembic::Abc;

// The open archive of the list's resolved names, given back to the cache
// (and deleted) when the query is done.
class QueryArchive {
public:
    QueryArchive(const AbcFileList& list, AppBase& app)
    {
        const AbcFileList resolved(app.resolve_paths(list.get_files(), false));
        if (!resolved.is_valid()) {
            abc_log_invalid_file_list(list);
            return;
        }
        m_handle.reset(AbcInput::get_archive(resolved));
        // Stays null when the list does not resolve or no handle comes back, so the queries test
        // get() before anything else.
        if (m_handle) m_archive = AbcInternal::acquire_archive(*m_handle);
    }
    ~QueryArchive()
    {
        // The shared reference goes first, then the handle is given back, and m_handle deletes it
        // after this body; the release must come before that deletion.
        m_archive.reset();
        if (m_handle) AbcInput::release_archive(m_handle.get());
    }
    QueryArchive(const QueryArchive&) = delete;
    QueryArchive& operator=(const QueryArchive&) = delete;
    const Abc::IArchive* get() const { return m_archive.get(); }

private:
    std::unique_ptr<AbcInputArchiveHandle> m_handle;
    std::shared_ptr<const Abc::IArchive> m_archive;
};

bool children_of(const Abc::IArchive& archive, const CoreString& object_path, CoreVector<CoreString>& children);

} // namespace

void abc_add_child_names(Abc::IObject object, CoreVector<CoreString>& children)
{
    const size_t count = object.getNumChildren();
    for (size_t i = 0; i < count; ++i) {
        const Abc::ObjectHeader* header = object.getChildHeader(i);
        // A child without a header is passed over, so fewer names than count may be appended.
        if (!header) continue;
        Abc::IObject child(object, *header);
        child.initInstance();
        children.add(CoreString(child.getFullName().c_str()));
    }
}

bool AbcScene::get_root_name(const AbcFileList& list, AppBase& app, CoreString& name)
{
    const QueryArchive archive(list, app);
    if (!archive.get()) return false;
    try {
        name = archive.get()->getTop().getName().c_str();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool AbcScene::get_object_children(const AbcFileList& list, AppBase& app, const CoreString& object_path,
                                   CoreVector<CoreString>& children)
{
    const QueryArchive archive(list, app);
    if (!archive.get()) return false;
    try {
        return children_of(*archive.get(), object_path, children);
    } catch (const std::exception&) {
        // Damaged data: what was appended before the fault stays.
        return false;
    }
}

namespace {

bool children_of(const Abc::IArchive& archive, const CoreString& object_path, CoreVector<CoreString>& children)
{
    const Abc::IObject top = archive.getTop();
    const std::string& top_name = top.getName();
    const std::string path = object_path.get_length() ? std::string(object_path.get_data(), object_path.get_length()) : std::string();
    // The top object is matched here by its own name; other paths go through the full-name lookup,
    // and children stays untouched when that finds nothing.
    if (path == top_name) {
        abc_add_child_names(top, children);
        return true;
    }
    Abc::IObject found;
    if (!AbcInternal::get_object_by_full_name(top, object_path, found)) return false;
    abc_add_child_names(found, children);
    return true;
}

} // namespace
