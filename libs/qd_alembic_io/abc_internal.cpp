#include "qd_alembic_io/abc_internal.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "qd_alembic_io/private/abc_lookups.h"
#include "qd_system/sys_filesystem.h"

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;

bool AbcInternal::get_object_by_full_name(Abc::IObject parent, const CoreString& name, Abc::IObject& out)
{
    // The parts are taken from the text in place: one buffer for the child's
    // name rather than a list of strings per lookup (a bundle looks up each
    // of its meshes by full name).
    Abc::IObject current = parent;
    const char* text = name.get_data();
    const unsigned int length = name.get_length();
    std::string child;
    unsigned int start = 0;
    while (start < length) {
        unsigned int end = start;
        while (end < length && text[end] != '/') ++end;
        if (end > start) {
            child.assign(text + start, end - start);
            const Abc::ObjectHeader* header = current.getChildHeader(child);
            if (!header) return false;
            current = Abc::IObject(current, *header);
        }
        start = end + 1;
    }
    out = current;
    return true;
}

void AbcInternal::get_frame_sampling(const Abc::TimeSamplingPtr& sampling, const uint64_t& sample_count,
                                     const double& start, const double& end, RUzuzTimeSampling& out)
{
    if (!sampling || sample_count == 0) {
        out.clear();
        return;
    }
    const Abc::index_t n = static_cast<Abc::index_t>(sample_count);
    const std::pair<Abc::index_t, double> floor = sampling->getFloorIndex(start, n);
    if (end < start) {
        out.init(floor.second);
        return;
    }
    const std::pair<Abc::index_t, double> ceil = sampling->getCeilIndex(end, n);
    if (ceil.first < floor.first) {
        out.init(floor.second);
        return;
    }
    get_frame_sampling(*sampling, floor, ceil, out);
}

void AbcInternal::get_frame_sampling(const Abc::TimeSampling& sampling, const std::pair<int64_t, double>& floor,
                                     const std::pair<int64_t, double>& ceil, RUzuzTimeSampling& out)
{
    const unsigned int count = static_cast<unsigned int>(ceil.first - floor.first + 1);
    if (sampling.getTimeSamplingType().isUniform() || count < 3) {
        out.init(count, floor.second, ceil.second);
        return;
    }
    CoreArray<double> times(count);
    for (unsigned int k = 0; k < count; ++k) times[k] = sampling.getSampleTime(floor.first + k);
    const double step = (ceil.second - floor.second) / (count - 1);
    bool even = true;
    for (unsigned int k = 1; k < count && even; ++k) even = std::fabs((times[k] - times[k - 1]) - step) <= 1e-8;
    if (even) out.init(count, floor.second, ceil.second);
    else out.init(times);
}

CoreArray<double> AbcInternal::convert_matrix_to_array(const RUzuzMatrix4x4<double>& matrix)
{
    CoreArray<double> values(16);
    for (unsigned int r = 0; r < 4; ++r)
        for (unsigned int c = 0; c < 4; ++c) values[4 * r + c] = matrix[r][c];
    return values;
}

std::shared_ptr<const Abc::IArchive> AbcInternal::acquire_archive(const AbcInputArchiveHandle& handle)
{
    return std::static_pointer_cast<const Abc::IArchive>(handle.acquire_archive());
}

uint64_t AbcInternal::get_walk_limit(const Abc::IArchive& archive)
{
    // A layered archive is named by its files joined with ";".
    const std::string names = archive.getName();
    uint64_t bytes = 0;
    for (size_t start = 0; start <= names.size();) {
        size_t end = names.find(';', start);
        if (end == std::string::npos) end = names.size();
        if (end > start) {
            bytes += SysFilesystem::get_file_size(CoreString(names.substr(start, end - start).c_str()));
        }
        start = end + 1;
    }
    return std::max(WALK_LIMIT_FLOOR, bytes / 16);
}

namespace {
std::atomic<uint64_t> s_import_walk_limit_setting{0};
}  // namespace

uint64_t AbcInternal::get_import_walk_limit(const Abc::IArchive& archive)
{
    return std::max(get_walk_limit(archive), s_import_walk_limit_setting.load(std::memory_order_relaxed));
}

void AbcInternal::set_import_walk_limit_setting(const uint64_t& objects)
{
    s_import_walk_limit_setting.store(objects, std::memory_order_relaxed);
}

uint64_t AbcInternal::get_import_walk_limit_setting()
{
    return s_import_walk_limit_setting.load(std::memory_order_relaxed);
}

namespace abc_lookups {

namespace {

// The object of that name, opened as SCHEMA below its parent; null for
// anything else.
template <class SCHEMA>
std::unique_ptr<SCHEMA> open_as(const Abc::IObject& object)
{
    const Abc::IObject parent = object.getParent();
    return std::make_unique<SCHEMA>(parent, object.getName());
}

template <class SCHEMA>
std::unique_ptr<SCHEMA> find_strict(const Abc::IObject& top, const CoreString& name)
{
    Abc::IObject object;
    if (!AbcInternal::get_object_by_full_name(top, name, object)) return nullptr;
    if (!object.valid() || !SCHEMA::matches(object.getMetaData(), G::kStrictMatching)) return nullptr;
    return open_as<SCHEMA>(object);
}

}  // namespace

std::unique_ptr<G::ICamera> find_camera_object(const Abc::IObject& top, const CoreString& name)
{
    return find_strict<G::ICamera>(top, name);
}

std::unique_ptr<G::IPoints> find_points_object(const Abc::IObject& top, const CoreString& name)
{
    return find_strict<G::IPoints>(top, name);
}

std::unique_ptr<G::IXform> find_xform_object(const Abc::IObject& top, const CoreString& name)
{
    Abc::IObject object;
    if (!AbcInternal::get_object_by_full_name(top, name, object)) return nullptr;
    if (!object.valid()) return nullptr;
    if (G::IXform::matches(object.getMetaData(), G::kStrictMatching)) return open_as<G::IXform>(object);
    // A shape names the transform above it.
    const Abc::IObject parent = object.getParent();
    if (parent.valid() && G::IXform::matches(parent.getMetaData(), G::kStrictMatching)) return open_as<G::IXform>(parent);
    return nullptr;
}

bool find_object(AbcInputArchiveHandle& handle, const Abc::IArchive& archive, const CoreString& name, Abc::IObject& out)
{
    // The last part and the parent's path ("/a/b", empty separators left
    // out) are read from the text in place: a bundle finds each of its
    // meshes this way.
    const char* text = name.get_data();
    unsigned int end = name.get_length();
    while (end > 0 && text[end - 1] == '/') --end;
    if (end == 0) {
        out = archive.getTop();
        return true;
    }
    unsigned int start = end;
    while (start > 0 && text[start - 1] != '/') --start;
    // A name written as the archive writes it ("/a/b/c") holds its parent's
    // path as its first start - 1 bytes: the lookup reads it in place and
    // makes a string only for a parent not met before.
    bool plain = start > 0 && text[0] == '/';
    for (unsigned int i = 1; plain && i < start; ++i) plain = text[i] != '/' || text[i - 1] != '/';
    CoreString parent_path;
    if (!plain) {
        for (unsigned int i = 0; i < start;) {
            while (i < start && text[i] == '/') ++i;
            unsigned int j = i;
            while (j < start && text[j] != '/') ++j;
            if (j > i) {
                parent_path += '/';
                parent_path.append(text + i, j - i);
            }
            i = j;
        }
    }
    const char* parent_text = plain ? text : parent_path.get_data();
    const size_t parent_length = plain ? start - 1 : parent_path.get_length();
    // The remembered parent is read where the handle keeps it (held by
    // cached): no copy of it a lookup.
    std::shared_ptr<void> cached = handle.get_lookup_parent(&archive, parent_text, parent_length);
    if (!cached) {
        if (plain) parent_path = CoreString(text, static_cast<int>(start - 1));
        auto found = std::make_shared<Abc::IObject>();
        if (!AbcInternal::get_object_by_full_name(archive.getTop(), parent_path, *found)) return false;
        cached = found;
        handle.set_lookup_parent(&archive, parent_path, std::move(found));
    }
    const Abc::IObject& parent = *static_cast<const Abc::IObject*>(cached.get());
    const std::string last(text + start, end - start);
    // The header found gives the child by its position: one lookup by name.
    const Abc::ObjectHeader* header = parent.getChildHeader(last);
    if (!header) return false;
    out = Abc::IObject(parent, *header);
    return true;
}

}  // namespace abc_lookups
