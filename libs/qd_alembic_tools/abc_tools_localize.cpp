// The localisation of an instance's derived attributes: those the import
// and the resync write from the files become local when the instance has
// files of its own and follow the source again when they are the source's.

#include "qd_alembic_scene/abc_scene_tools.h"
#include "qd_alembic_tools/abc_tools_object_wrapper.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"

namespace {

// A null changed passes every filter, so a caller that gives null has each group of attributes
// checked. Otherwise the name must match one of the list exactly.
bool is_named(const OfAttr* changed, std::initializer_list<const char*> names)
{
    if (!changed) return true;
    for (const char* name : names)
        if (changed->get_name() == name) return true;
    return false;
}

// Looked up without a warning; an absent attribute is not local.
bool is_local_if_present(OfObject& object, const char* name)
{
    const OfAttr* attr = object.attribute_exists(name);
    return attr && attr->is_local();
}

// How two attributes differ: file names by value, the object name by text,
// integers by value 0. An absent attribute equals the source's.
enum class Compare { FILES, TEXT, LONG };

bool differs(OfObject& object, OfObject& source, const char* name, const Compare& compare)
{
    // Both lookups use attribute_exists, so an attribute that one of the two objects lacks ends
    // the comparison here, before either pointer is read.
    const OfAttr* mine = object.attribute_exists(name);
    const OfAttr* theirs = source.attribute_exists(name);
    if (!mine || !theirs) return false;
    switch (compare) {
    case Compare::FILES: return !mine->is_value_equal_to(*theirs, true);
    case Compare::TEXT: return mine->get_string(0) != theirs->get_string(0);
    case Compare::LONG: return mine->get_long(0) != theirs->get_long(0);
    }
    return false;
}

// With local false this also undoes an earlier localisation, so callers pass their answer either
// way instead of calling only when it is true.
void localize(OfObject& object, std::initializer_list<const char*> names, const bool& local)
{
    for (const char* name : names)
        if (OfAttr* attr = object.get_attribute(name)) attr->localize(local, nullptr);
}

}  // namespace

// Settles two groups for an instance that has a source; for other objects it returns with
// m_kinematic_localized unchanged. The file group goes first because the pivot group reads
// anim_frame_count, which the file group may just have switched between local and the source's.
void AbcToolsObjectWrapper::check_need_localize_attrs(const OfAttr* changed)
{
    OfObject& object = *m_object;
    if (!object.is_instance() || !object.get_source()) return;
    OfObject& source = *object.get_source();

    if (is_named(changed, {"filename", "object_name"})) {
        // Being local is not enough, the value must differ too: a local filename equal to the
        // source's, with equal object names, leaves this false and the three attributes follow the
        // source.
        bool local = false;
        if (is_local_if_present(object, "filename") || is_local_if_present(object, "object_name"))
            local = differs(object, source, "filename", Compare::FILES) ||
                    differs(object, source, "object_name", Compare::TEXT);
        localize(object, {"filename_sys", "anim_frame_count", "anim_range"}, local);
    }

    if (is_named(changed, {"pivot_mode", "frame_offset", "filename", "object_name", "pre_behavior", "post_behavior"})) {
        bool need = false;
        const OfAttr* mode = object.get_attribute("pivot_mode");
        if (mode && mode->get_long(0) == 1) {
            const OfAttr* source_mode = source.get_attribute("pivot_mode");
            // An instance in mode 1 whose source is not in mode 1 needs its own values whatever
            // the files are. With both in mode 1 the inputs are compared, and only once at least
            // one of them is local.
            if (!source_mode || source_mode->get_long(0) != 1) {
                need = true;
            } else {
                bool any_local = false;
                for (const char* name : {"frame_offset", "filename", "object_name", "pre_behavior", "post_behavior"})
                    any_local = any_local || is_local_if_present(object, name);
                if (any_local) {
                    need = differs(object, source, "filename", Compare::FILES) ||
                           differs(object, source, "object_name", Compare::TEXT);
                    const OfAttr* frames = object.get_attribute("anim_frame_count");
                    // With fewer than two frames the offset and behaviours are ignored. A
                    // frame_offset of 5 against the source's 0 gives need false at a frame count
                    // of 1, but true at 24.
                    if (frames && frames->get_long(0) >= 2)
                        need = need || differs(object, source, "frame_offset", Compare::LONG) ||
                               differs(object, source, "pre_behavior", Compare::LONG) ||
                               differs(object, source, "post_behavior", Compare::LONG);
                }
            }
        }
        // The scene tools are called only when the answer changes, so m_kinematic_localized has to
        // keep the value of the last call.
        if (need != m_kinematic_localized) {
            AbcSceneTools::localize_kinematic_attributes(object, need);
            m_kinematic_localized = need;
        }
    }
}

// Here frame_offset counts whatever anim_frame_count is, and the behaviours do not count. No
// previous answer is kept, so localize runs on each call that passes the filter.
void AbcToolsObjectWrapper::localize_hash_key_attributes(const OfAttr* changed)
{
    OfObject& object = *m_object;
    if (!object.is_instance() || !object.get_source()) return;
    if (!is_named(changed, {"filename", "object_name", "frame_offset"})) return;
    OfObject& source = *object.get_source();
    bool local = false;
    if (is_local_if_present(object, "filename") || is_local_if_present(object, "object_name") ||
        is_local_if_present(object, "frame_offset"))
        local = differs(object, source, "filename", Compare::FILES) ||
                differs(object, source, "object_name", Compare::TEXT) ||
                differs(object, source, "frame_offset", Compare::LONG);
    localize(object, {"data_hash_key", "base_data_hash_key"}, local);
}
