/*
 * Turns OBJ text into the flat arrays of a polygon mesh, in one pass over the lines with a check
 * at the end. Obj::load reads the whole file into memory and hands it to Obj::parse, which reads
 * each line through a Cursor and collects values and corner indices in local vectors. Groups
 * numbers the shading groups, once for usemtl and once for g, because which of the two counts is
 * known only after the last line. The output arrays are written only after the final index check.
 */
#include "qd_obj_format/obj.h"

#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_system/sys_file.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// Marks a corner without a uv or normal, and a Groups that has no current group yet.
constexpr unsigned int NO_INDEX = 0xFFFFFFFFu;

// Newline is left out because parse has already split the text into lines; '\r' counts as space,
// so CRLF endings need no other handling.
bool is_space(const char& c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Reads one line from p up to end, which is exclusive. Nothing is copied: the views it returns
// point into the caller's text and live no longer than it.
struct Cursor {
    const char* p;
    const char* end;

    void skip_spaces()
    {
        while (p < end && is_space(*p)) ++p;
    }
    bool at_end()
    {
        skip_spaces();
        return p == end;
    }
    std::string_view token()
    {
        skip_spaces();
        const char* start = p;
        while (p < end && !is_space(*p)) ++p;
        return std::string_view(start, size_t(p - start));
    }
    std::string_view rest()
    {
        skip_spaces();
        const char* last = end;
        while (last > p && is_space(last[-1])) --last;
        return std::string_view(p, size_t(last - p));
    }
    // Reads one number and leaves p just behind it, false when none starts here. It does not ask
    // for a space after the number, so callers test at_end once they have finished.
    bool number(float& out)
    {
        skip_spaces();
        // std::from_chars accepts a minus sign but no plus, so the plus is stepped over first.
        if (p < end && *p == '+') ++p;
        const std::from_chars_result r = std::from_chars(p, end, out);
        if (r.ec == std::errc::result_out_of_range) {
            // Beyond the float range: read as a double and let it round.
            double d;
            // 1e-50, for example, is too small for a float but fits a double and becomes 0; 1e-400
            // is beyond the double as well and makes the read fail.
            const std::from_chars_result rd = std::from_chars(p, end, d);
            if (rd.ec != std::errc()) return false;
            out = float(d);
            p = rd.ptr;
            return true;
        }
        if (r.ec != std::errc()) return false;
        p = r.ptr;
        return true;
    }
};

// One index of a face corner: 1-based from the start, or negative from the
// end of what was read so far; NO_INDEX for none, false when malformed.
bool corner_index(std::string_view text, const size_t& read_so_far, unsigned long long& out)
{
    if (text.empty()) {
        out = NO_INDEX;
        return true;
    }
    const char* first = text.data();
    if (*first == '+') ++first;
    long long v = 0;
    const std::from_chars_result r = std::from_chars(first, text.data() + text.size(), v);
    // The whole part has to be consumed, so 1x fails, as does a number too large for long long.
    // Zero names nothing in either counting direction.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v == 0) return false;
    if (v < 0) {
        // With four entries read, -4 gives 3, which is below 4, and becomes 4 - 3 - 1 = 0; -5
        // gives 4 and is refused. Adding 1 before negating keeps the lowest long long from
        // overflowing.
        if (static_cast<unsigned long long>(-(v + 1)) >= read_so_far) return false;
        out = read_so_far - static_cast<unsigned long long>(-(v + 1)) - 1;
    } else {
        // No upper check here, since a face may name an entry that comes later in the file.
        out = static_cast<unsigned long long>(v - 1);
    }
    return true;
}

// Shading-group names by first use, "default" included on demand.
struct Groups {
    std::unordered_map<std::string, unsigned int> index;
    std::vector<std::string> names;
    unsigned int current = NO_INDEX;
    // True only once a statement in the file has chosen a group; parse reads it to tell whether
    // the file has any usemtl.
    bool used = false;

    void select(const std::string_view& name)
    {
        const std::string key(name.empty() ? std::string_view("default") : name);
        auto found = index.emplace(key, unsigned(names.size()));
        if (found.second) names.push_back(key);
        current = found.first->second;
        used = true;
    }
    unsigned int of_face()
    {
        if (current == NO_INDEX) {
            // select sets used, but a default made for a face is no statement, so the old value is
            // put back. Otherwise the first face would make a file without usemtl look as if it
            // had materials.
            const bool was_used = used;
            select("default");
            used = was_used;
        }
        return current;
    }
};

void fail(const CoreString& name, const unsigned long long& line, const char* what)
{
    CORE_LOG_WARNING("Obj.load: '" << name << "' line " << line << ": " << what << ".\n");
}

} // namespace

bool Obj::parse(const char* data, const unsigned long long& size, const CoreString& name,
                CoreArray<RUzuzVec3<float>>& positions_out, CoreArray<unsigned int>& vertex_indices,
                CoreArray<unsigned int>& vertex_counts, CoreArray<unsigned int>& shading_groups,
                CoreArray<CoreString>& shading_group_names, CoreArray<GeometryUvMap>& uv_maps,
                CoreArray<GeometryNormalMap>& normal_maps, CoreArray<GeometryColorMap>& color_maps,
                AppProgressBar* progress)
{
    std::vector<RUzuzVec3<float>> positions, uvs, normals;
    std::vector<RUzuzVec4<unsigned char>> colors;
    bool colored = false;
    // Corner indices as read (0-based), checked once every statement is in.
    std::vector<unsigned long long> corner_vertices, corner_uvs, corner_normals;
    std::vector<unsigned int> counts, material_groups, plain_groups;
    Groups materials, plains;
    bool faces_use_uvs = false, faces_use_normals = false;

    const char* p = data;
    const char* end = data + size;
    unsigned long long line = 0;
    // The 1 added keeps the step above zero for texts under 100 bytes. For 250 bytes it is 3, so
    // the loop reports at most 83 and the call after it completes the bar.
    const unsigned long long percent = size / 100 + 1;
    unsigned long long next_step = percent;
    if (progress) progress->set_step_count(100);
    while (p < end) {
        ++line;
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!eol) eol = end;
        const char* hash = static_cast<const char*>(std::memchr(p, '#', size_t(eol - p)));
        Cursor c{p, hash ? hash : eol};
        p = eol < end ? eol + 1 : end;
        const unsigned long long done = static_cast<unsigned long long>(p - data);
        if (progress && done >= next_step) {
            progress->step(unsigned(std::min<unsigned long long>(100, done / percent)));
            next_step += percent;
        }
        const std::string_view key = c.token();
        if (key.empty()) continue;
        if (key == "v") {
            float v[6];
            unsigned int n = 0;
            while (n < 6 && !c.at_end() && c.number(v[n])) ++n;
            // A seventh value or a word that is no number leaves text behind and is refused here.
            // A single fourth value is w, which is read and dropped.
            if (n < 3 || !c.at_end()) {
                fail(name, line, "a vertex needs three coordinates (x y z, x y z w or x y z r g b)");
                return false;
            }
            positions.emplace_back(v[0], v[1], v[2]);
            RUzuzVec4<unsigned char> color(255, 255, 255, 255);
            if (n == 6) {  // x y z r g b
                for (unsigned int a = 0; a < 3; ++a) {
                    // The clamp keeps the product within a byte: 2 gives 255, -1 gives 0 and 0.5
                    // gives 127.5, rounded to 128.
                    const float x = std::isnan(v[3 + a]) ? 0.0f : std::min(1.0f, std::max(0.0f, v[3 + a]));
                    color[a] = static_cast<unsigned char>(std::lround(x * 255.0f));
                }
                colored = true;
            }
            // Every vertex adds a colour, white when it has none, so colors and positions stay the
            // same length and share their indices.
            colors.push_back(color);
        } else if (key == "vt") {
            float v[3] = {0, 0, 0};
            unsigned int n = 0;
            while (n < 3 && !c.at_end() && c.number(v[n])) ++n;
            if (n < 1 || !c.at_end()) {
                fail(name, line, "a uv needs one to three coordinates");
                return false;
            }
            uvs.emplace_back(v[0], v[1], v[2]);
        } else if (key == "vn") {
            float v[3];
            unsigned int n = 0;
            while (n < 3 && !c.at_end() && c.number(v[n])) ++n;
            if (n < 3 || !c.at_end()) {
                fail(name, line, "a normal needs three coordinates");
                return false;
            }
            normals.emplace_back(v[0], v[1], v[2]);
        } else if (key == "f") {
            unsigned int n = 0;
            for (std::string_view corner = c.token(); !corner.empty(); corner = c.token()) {
                std::string_view parts[3];
                unsigned int k = 0;
                size_t start = 0;
                // i runs one past the last character so that the final part is closed too. 1//3
                // splits into 1, an empty part and 3; parts a corner leaves out stay empty and
                // become NO_INDEX.
                for (size_t i = 0; i <= corner.size(); ++i)
                    if (i == corner.size() || corner[i] == '/') {
                        if (k == 3) {
                            fail(name, line, "a face corner has at most three indices (v/vt/vn)");
                            return false;
                        }
                        parts[k++] = corner.substr(start, i - start);
                        start = i + 1;
                    }
                unsigned long long v, t, m;
                if (parts[0].empty() || !corner_index(parts[0], positions.size(), v) ||
                    !corner_index(parts[1], uvs.size(), t) || !corner_index(parts[2], normals.size(), m)) {
                    fail(name, line, "a face corner index is malformed or zero");
                    return false;
                }
                corner_vertices.push_back(v);
                corner_uvs.push_back(t);
                corner_normals.push_back(m);
                faces_use_uvs = faces_use_uvs || t != NO_INDEX;
                faces_use_normals = faces_use_normals || m != NO_INDEX;
                ++n;
            }
            if (n < 3) {  // points and lines are no polygons
                // The corners were already stored, so they come off again; the three lists must
                // hold exactly the sum of counts, or later faces would read shifted corners.
                corner_vertices.resize(corner_vertices.size() - n);
                corner_uvs.resize(corner_uvs.size() - n);
                corner_normals.resize(corner_normals.size() - n);
                continue;
            }
            counts.push_back(n);
            material_groups.push_back(materials.of_face());
            plain_groups.push_back(plains.of_face());
        } else if (key == "usemtl") {
            materials.select(c.rest());
        } else if (key == "g") {
            plains.select(c.rest());
        }
        // Anything else (o, s, mtllib, l, p, ...) carries nothing a mesh keeps.
    }
    if (progress) progress->step(100);

    // Every index within what the file holds, and counts a mesh can take.
    if (corner_vertices.size() >= NO_INDEX || positions.size() >= NO_INDEX || uvs.size() >= NO_INDEX ||
        normals.size() >= NO_INDEX) {
        fail(name, line, "more entries than a mesh can hold");
        return false;
    }
    // After this check every stored index is below its list's size or is NO_INDEX, so the
    // narrowing to unsigned int below loses nothing.
    for (size_t i = 0; i < corner_vertices.size(); ++i)
        if (corner_vertices[i] >= positions.size() || (corner_uvs[i] != NO_INDEX && corner_uvs[i] >= uvs.size()) ||
            (corner_normals[i] != NO_INDEX && corner_normals[i] >= normals.size())) {
            fail(name, line, "a face corner names a vertex, uv or normal beyond those in the file");
            return false;
        }

    positions_out.copy_from(positions.data(), unsigned(positions.size()));
    vertex_indices.set_count(unsigned(corner_vertices.size()));
    for (size_t i = 0; i < corner_vertices.size(); ++i) vertex_indices[unsigned(i)] = unsigned(corner_vertices[i]);
    vertex_counts.copy_from(counts.data(), unsigned(counts.size()));
    // One usemtl anywhere is enough to set aside all g names, also for faces before it, which then
    // belong to default.
    const bool by_material = materials.used;
    Groups& groups = by_material ? materials : plains;
    shading_groups.copy_from(by_material ? material_groups.data() : plain_groups.data(), unsigned(counts.size()));
    shading_group_names.clear();
    if (groups.names.empty()) groups.names.push_back("default");
    shading_group_names.set_count(unsigned(groups.names.size()));
    for (size_t i = 0; i < groups.names.size(); ++i)
        shading_group_names[unsigned(i)] = CoreString(groups.names[i].c_str(), int(groups.names[i].size()));

    // Used for uv and normal maps alike: values are copied whole, and there is one index per face
    // corner, NO_INDEX included.
    auto corner_map = [](auto& map, const char* map_name, const std::vector<RUzuzVec3<float>>& values,
                         const std::vector<unsigned long long>& corners) {
        map.m_name = CoreString(map_name);
        map.m_values.copy_from(values.data(), unsigned(values.size()));
        map.m_indices.set_count(unsigned(corners.size()));
        for (size_t i = 0; i < corners.size(); ++i) map.m_indices[unsigned(i)] = unsigned(corners[i]);
    };
    uv_maps.clear();
    if (faces_use_uvs) {
        uv_maps.set_count(1);
        corner_map(uv_maps[0], "uv", uvs, corner_uvs);
    }
    normal_maps.clear();
    if (faces_use_normals) {
        normal_maps.set_count(1);
        corner_map(normal_maps[0], "normals", normals, corner_normals);
    }
    color_maps.clear();
    if (colored) {
        color_maps.set_count(1);
        color_maps[0].m_name = CoreString("colors");
        color_maps[0].m_values.copy_from(colors.data(), unsigned(colors.size()));
    }
    return true;
}

bool Obj::load(const CoreString& path, CoreArray<RUzuzVec3<float>>& positions, CoreArray<unsigned int>& vertex_indices,
               CoreArray<unsigned int>& vertex_counts, CoreArray<unsigned int>& shading_groups,
               CoreArray<CoreString>& shading_group_names, CoreArray<GeometryUvMap>& uv_maps,
               CoreArray<GeometryNormalMap>& normal_maps, CoreArray<GeometryColorMap>& color_maps,
               ResourceImportData*& import_data, AppProgressBar* progress)
{
    // Set before anything can fail, so the caller's pointer is null on every return.
    import_data = nullptr;
    SysFile file;
    if (!file.open(path, SysFile::FILE_MODE_READ, SysFile::FILE_TYPE_BINARY)) {
        CORE_LOG_WARNING("Obj.load: cannot open '" << path << "'.\n");
        return false;
    }
    std::vector<char> text(size_t(file.get_size()));
    // A short read counts as failure. An empty file skips the read and parses as a valid mesh
    // without faces.
    if (!text.empty() && file.read(text.data(), 1, (long long)text.size()) != (long long)text.size()) {
        CORE_LOG_WARNING("Obj.load: cannot read '" << path << "'.\n");
        return false;
    }
    return parse(text.data(), text.size(), path, positions, vertex_indices, vertex_counts, shading_groups,
                 shading_group_names, uv_maps, normal_maps, color_maps, progress);
}
