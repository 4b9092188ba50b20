/*
 * Keeps, for each ray, a doubly linked list of hits sorted from near to far, each with the
 * transmission accumulated up to it. Inserting a hit updates the records behind it, drops those
 * hidden by opacity or beyond the length limit, and lowers the path's far distance to match. Init
 * must size the map before paths are used. Dropped records go back to the pools together with
 * their matrix and custom data, so the pools must outlive the map.
 */
#include "qd_geom/geometry_intersection_map.h"

#include <algorithm>

GeometryIntersectionMap::GeometryIntersectionMap(GeometryIntersectionPool& intersection_pool, MatrixPool& matrix_pool,
                                                 GeometryCustomDataPool& custom_data_pool)
    : m_intersection_pool(&intersection_pool), m_matrix_pool(&matrix_pool), m_custom_data_pool(&custom_data_pool)
{
}

// Takes the pools, limits and far distances but no hits: the records stay linked in the source's
// paths alone.
GeometryIntersectionMap::GeometryIntersectionMap(const GeometryIntersectionMap& other)
    : m_intersection_pool(other.m_intersection_pool), m_matrix_pool(other.m_matrix_pool),
      m_custom_data_pool(other.m_custom_data_pool), m_transparency_threshold(other.m_transparency_threshold),
      m_max_path_length(other.m_max_path_length), m_depth_offset(other.m_depth_offset)
{
    if (!other.m_path_count) return;
    reserve_paths(other.m_path_count);
    m_path_count = other.m_path_count;
    for (unsigned int i = 0; i < m_path_count; ++i) m_paths[i].m_tfar = other.m_paths[i].m_tfar;
}

GeometryIntersectionMap::~GeometryIntersectionMap() { clear(); }

// Growing discards the old array without moving its paths, so they must have been emptied first,
// as init does. A smaller count keeps the larger array.
void GeometryIntersectionMap::reserve_paths(const unsigned int& count)
{
    if (m_path_capacity >= count) return;
    m_paths = std::make_unique<GeometryIntersectionPath[]>(count);
    m_path_capacity = count;
}

void GeometryIntersectionMap::free_record(GeometryIntersection* record)
{
    if (record->m_world_matrix_dt) {
        m_matrix_pool->delete_item(record->m_world_matrix_dt);
        record->m_world_matrix_dt = nullptr;
    }
    if (record->m_custom_data) {
        m_custom_data_pool->free_data(record->m_custom_data);
        record->m_custom_data = nullptr;
    }
    m_intersection_pool->free_intersection(record);
}

void GeometryIntersectionMap::release(GeometryIntersectionPath& path, GeometryIntersection* record)
{
    free_record(record);
    --path.m_count;
}

void GeometryIntersectionMap::empty_path(GeometryIntersectionPath& path, const double& tfar)
{
    GeometryIntersection* record = path.m_first;
    while (record) {
        // Read before the release, because the pool reuses the next link for its free list.
        GeometryIntersection* next = record->m_next;
        release(path, record);
        record = next;
    }
    path.m_first = path.m_last = nullptr;
    path.m_count = 0;
    path.m_tfar = tfar;
}

void GeometryIntersectionMap::init(const unsigned int& count, const double& tfar)
{
    clear();
    reserve_paths(count);
    m_path_count = count;
    for (unsigned int i = 0; i < count; ++i) m_paths[i] = GeometryIntersectionPath{nullptr, nullptr, 0, tfar};
}

void GeometryIntersectionMap::init(const unsigned int& count, const double* tfar_values)
{
    clear();
    reserve_paths(count);
    m_path_count = count;
    for (unsigned int i = 0; i < count; ++i) m_paths[i] = GeometryIntersectionPath{nullptr, nullptr, 0, tfar_values[i]};
}

void GeometryIntersectionMap::clear()
{
    for (unsigned int i = 0; i < m_path_count; ++i) empty_path(m_paths[i], m_paths[i].m_tfar);
    m_path_count = 0;
}

void GeometryIntersectionMap::clear_path(const unsigned int& i, const double& tfar) { empty_path(m_paths[i], tfar); }

void GeometryIntersectionMap::clear_paths(const unsigned int& first, const unsigned int& end, const double& tfar)
{
    for (unsigned int i = first; i < end; ++i) empty_path(m_paths[i], tfar);
}

// The values are indexed by path number, not counted from first.
void GeometryIntersectionMap::clear_paths(const unsigned int& first, const unsigned int& end, const double* tfar_values)
{
    for (unsigned int i = first; i < end; ++i) empty_path(m_paths[i], tfar_values[i]);
}

// Needs a non-empty path. With a far distance of 100 and a last hit at 8, an opaque hit lowers it
// to 8; a path that is merely full, with a medium thickness of 0.5, lowers it to 8.5.
void GeometryIntersectionMap::close_path(GeometryIntersectionPath& path) const
{
    const GeometryIntersection* last = path.m_last;
    if (m_transparency_threshold >= last->m_transmission) {
        path.m_tfar = std::min(path.m_tfar, last->m_t);
    } else if (path.m_count >= m_max_path_length) {
        path.m_tfar = std::min(path.m_tfar, last->m_t + static_cast<double>(last->get_medium_thickness()));
    }
}

// True means the path has taken the record; on false it is not linked and stays with the caller.
bool GeometryIntersectionMap::insert_intersection(const unsigned int& i, GeometryIntersection* r)
{
    GeometryIntersectionPath& path = m_paths[i];
    const float a = get_local_transmission(*r);
    const float tau = m_transparency_threshold;
    r->m_transmission = a;

    if (!path.m_first) {
        r->m_prev = r->m_next = nullptr;
        r->m_depth = m_depth_offset;
        path.m_first = path.m_last = r;
        path.m_count = 1;
        close_path(path);
        return true;
    }

    GeometryIntersection* last = path.m_last;
    if (r->m_t >= last->m_t) {
        // A full path still accepts a hit at exactly the last distance, so coincident hits are
        // kept together. A refused hit lowers the far distance to its own.
        if ((path.m_count >= m_max_path_length && r->m_t != last->m_t) || last->m_transmission <= tau) {
            path.m_tfar = std::min(path.m_tfar, r->m_t);
            return false;
        }
        r->m_transmission = a * last->m_transmission;
        r->m_depth = last->m_depth + 1;
        r->m_prev = last;
        r->m_next = nullptr;
        last->m_next = r;
        path.m_last = r;
        ++path.m_count;
        close_path(path);
        return true;
    }

    // Every record farther than r moves one place back and behind r's
    // opacity; a record that becomes opaque hides the one after it. The cut
    // marker names the nearest record of the run at the last distance.
    GeometryIntersection* cut = last;
    GeometryIntersection* n = last;
    // Walks from far to near, so hidden records fall off the end one by one. Take hits at 2, 6 and
    // 9 with transmissions 0.5, 0.25 and 0.1, a threshold of 0.03, and r at 4 letting 0.1 through:
    // 6 drops to 0.025, 9 is released, and the walk stops at 2. Hits at r's own distance stay in
    // front of it.
    for (; n && n->m_t > r->m_t; n = n->m_prev) {
        n->m_transmission *= a;
        ++n->m_depth;
        if (n->m_next && n->m_next == path.m_last && n->m_transmission <= tau) {
            release(path, path.m_last);
            n->m_next = nullptr;
            path.m_last = n;
            cut = n;
        } else if (n->m_t == path.m_last->m_t) {
            cut = n;
        }
    }

    GeometryIntersection* p = n;
    r->m_prev = p;
    if (p) {
        r->m_next = p->m_next;
        p->m_next = r;
        r->m_transmission = p->m_transmission * a;
        r->m_depth = p->m_depth + 1;
    } else {
        r->m_next = path.m_first;
        path.m_first = r;
        r->m_depth = m_depth_offset;
    }
    ++path.m_count;

    GeometryIntersection* next = r->m_next;
    if (!next) {
        path.m_last = r;
        path.m_tfar = std::min(path.m_tfar, r->m_t);
        return true;
    }
    // The walk could not test r, which was not linked yet; if r is itself opaque, the record
    // behind it goes here.
    if (next == path.m_last && tau >= r->m_transmission) {
        release(path, next);
        r->m_next = nullptr;
        path.m_last = r;
        path.m_tfar = std::min(path.m_tfar, r->m_t);
        return true;
    }
    // Needed before the cut below: when the cut marker is the record right behind r, its previous
    // link must lead to r.
    next->m_prev = r;
    // With a limit of 4 and offset 0, hits at 1, 1.5, 2, 3, 3 all stay, as the first 3 has depth
    // 3. Adding 1.2 moves it to depth 4, and both go.
    if (cut->m_depth - m_depth_offset < m_max_path_length) {
        close_path(path);
        return true;
    }
    // The run from the cut marker on lies beyond the length limit.
    GeometryIntersection* keep = cut->m_prev;
    keep->m_next = nullptr;
    path.m_last = keep;
    path.m_tfar = std::min(path.m_tfar, cut->m_t);
    while (cut) {
        GeometryIntersection* after = cut->m_next;
        release(path, cut);
        cut = after;
    }
    return true;
}

void GeometryIntersectionMap::remove_intersection(const unsigned int& i, GeometryIntersection* record)
{
    GeometryIntersectionPath& path = m_paths[i];
    for (GeometryIntersection* n = record->m_next; n; n = n->m_next) --n->m_depth;
    if (record->m_prev) record->m_prev->m_next = record->m_next;
    else path.m_first = record->m_next;
    if (record->m_next) record->m_next->m_prev = record->m_prev;
    else path.m_last = record->m_prev;
}

void GeometryIntersectionMap::clamp_path(const unsigned int& i, const double& t, const bool& remove)
{
    GeometryIntersectionPath& path = m_paths[i];
    path.m_tfar = std::min(path.m_tfar, t);
    if (!remove) return;
    // Compares with the path's far distance, which may already be below t; hits exactly at it are
    // removed too.
    while (path.m_last && path.m_last->m_t >= path.m_tfar) {
        GeometryIntersection* last = path.m_last;
        path.m_last = last->m_prev;
        if (path.m_last) path.m_last->m_next = nullptr;
        else path.m_first = nullptr;
        release(path, last);
    }
}

void GeometryIntersectionMap::transform_path(const unsigned int& i, const Mat& m, const unsigned int& level)
{
    for (GeometryIntersection* r = m_paths[i].m_first; r; r = r->m_next) {
        // Handles only records from a deeper level, then marks them as done, so repeating a call
        // with the same level changes nothing.
        if (r->m_transform_level <= level) continue;
        if (r->m_world_matrix_dt) *r->m_world_matrix_dt = m * *r->m_world_matrix_dt;
        r->multiply_world_matrix(m);
        r->m_transform_level = level;
    }
}

void GeometryIntersectionMap::transform_path(const unsigned int& i, const Mat& m, const Mat& m_dt,
                                             const unsigned int& level)
{
    for (GeometryIntersection* r = m_paths[i].m_first; r; r = r->m_next) {
        if (r->m_transform_level <= level) continue;
        if (r->m_world_matrix_dt) {
            *r->m_world_matrix_dt = m_dt * *r->m_world_matrix_dt;
        } else {
            // Built before multiply_world_matrix below, since it needs the world matrix without m
            // applied. The matrix returns to its pool in free_record.
            Mat* dt = m_matrix_pool->new_item();
            *dt = r->has_world_matrix() ? m_dt * r->m_world_matrix : m_dt;
            r->m_world_matrix_dt = dt;
            r->m_flags |= GeometryFragment::FLAG_WORLD_SAMPLE_DIRTY;
        }
        r->multiply_world_matrix(m);
        r->m_transform_level = level;
    }
}

unsigned long long GeometryIntersectionMap::get_memory_size() const
{
    unsigned long long size = sizeof(*this);
    if (m_paths) size += 12 + static_cast<unsigned long long>(m_path_capacity) * sizeof(GeometryIntersectionPath);
    return size;
}
