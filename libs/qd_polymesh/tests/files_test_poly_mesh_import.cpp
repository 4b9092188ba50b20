// Real files: OBJ files that assimp writes from PLY meshes written here, and
// LWO2 files written here, imported and checked against what assimp's info
// and tinyobjloader read from the same files.
#include "poly_mesh_fixture.h"

#include "qd_base/core_vector.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_base/testing/core_test_rerun.h"
#include "qd_system/sys_process.h"

#include <gtest/gtest.h>
#include <tiny_obj_loader.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace {

using namespace poly_fixture;

// A displaced grid whose cells are quads, triangle pairs or pentagons (with a
// point of their own below the bottom edge), with a uv and a normal per point.
struct Source {
    // The three arrays run in parallel, one entry per point, and write_ply reads them all by the
    // same index, so whoever adds a point must push to each of them. The z of a uv stays 0 and is
    // not written out.
    std::vector<F3> positions, uvs, normals;
    std::vector<std::vector<unsigned int>> polygons;
};

// Builds the mesh from the seed alone: it drives both the bumps in z and which cells become quads,
// triangle pairs or pentagons. Equal arguments therefore give equal meshes on every run with the
// same standard library.
Source grid_mesh(const unsigned int& w, const unsigned int& h, const unsigned int& seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> bump(-0.2f, 0.2f);
    Source s;
    // The regular points come first, row by row, so that point (x, y) has index y * (w + 1) + x.
    // The extra points of the pentagons are appended later and leave these indices as they are.
    for (unsigned int y = 0; y <= h; ++y)
        for (unsigned int x = 0; x <= w; ++x) {
            s.positions.push_back(F3(float(x), float(y), bump(random)));
            s.uvs.push_back(F3(float(x) / float(w), float(y) / float(h), 0));
            s.normals.push_back(F3(0, 0, 1));
        }
    for (unsigned int y = 0; y < h; ++y)
        for (unsigned int x = 0; x < w; ++x) {
            // The cell's corners counter-clockwise from the lower left. With w = 7 a row holds 8
            // points, so cell (1, 0) has a = 1, b = 2, c = 10 and d = 9.
            const unsigned int a = y * (w + 1) + x, b = a + 1, c = a + w + 2, d = a + w + 1;
            // The remainder cycles along a row and shifts by two from row to row. With seed 1,
            // cells (0, 0), (1, 0) and (2, 0) give 1, 2 and 0: a triangle pair, a pentagon and a
            // quad.
            switch ((x + 2 * y + seed) % 3) {
            case 0: s.polygons.push_back({a, b, c, d}); break;
            case 1:
                s.polygons.push_back({a, b, c});
                s.polygons.push_back({a, c, d});
                break;
            default: {
                // Taken before the push, so the size is the index the new point will get. The
                // point sits a quarter of the way up into the cell, between a and b, which makes
                // the pentagon concave at m.
                const unsigned int m = unsigned(s.positions.size());
                s.positions.push_back(F3(float(x) + 0.5f, float(y) + 0.25f, 0.1f));
                s.uvs.push_back(F3(0.5f, 0.5f, 0));
                s.normals.push_back(F3(0, 0, 1));
                s.polygons.push_back({a, m, b, c, d});
            }
            }
        }
    return s;
}

bool write_ply(const std::string& path, const Source& s)
{
    // The order of the properties in this header is the order the rows below must follow:
    // position, normal, then s and t.
    std::ostringstream out;
    out << "ply\nformat ascii 1.0\nelement vertex " << s.positions.size()
        << "\nproperty float x\nproperty float y\nproperty float z\nproperty float nx\nproperty float ny\n"
           "property float nz\nproperty float s\nproperty float t\nelement face "
        << s.polygons.size() << "\nproperty list uchar int vertex_indices\nend_header\n";
    // Nine significant digits are enough to bring any float back unchanged from its decimal text.
    out.precision(9);
    for (size_t i = 0; i < s.positions.size(); ++i)
        out << s.positions[i].x << " " << s.positions[i].y << " " << s.positions[i].z << " " << s.normals[i].x << " "
            << s.normals[i].y << " " << s.normals[i].z << " " << s.uvs[i].x << " " << s.uvs[i].y << "\n";
    // A face row starts with its corner count, as the list property declares: a quad reads "4 a b
    // c d".
    for (const auto& p : s.polygons) {
        out << p.size();
        for (const unsigned int& k : p) out << " " << k;
        out << "\n";
    }
    return write_file(path, out.str());
}

// What assimp's info reads from a file without post-processing.
struct Info {
    // Zero also stands for "not seen yet" while the output is scanned.
    unsigned long long vertices = 0, faces = 0;
    F3 min, max;
    bool read = false;
};

// Runs the assimp tool on the file and picks the counts and the box out of its printed text. When
// the process can't be run, the result keeps read == false, which the tests assert on before they
// use the other fields.
Info assimp_info(const std::string& path, const std::string& folder)
{
    CoreVector<CoreString> arguments;
    arguments.add(CoreString("info"));
    arguments.add(CoreString(path.c_str()));
    arguments.add(CoreString("-r"));
    const std::string output = folder + "info.txt";
    int code = -1;
    Info info;
    if (!sys_launch_process_and_capture(CoreString("/usr/bin/assimp"), arguments, CoreString(output.c_str()),
                                        CoreString(output.c_str()), code))
        return info;
    std::istringstream lines(read_file(output));
    for (std::string line; std::getline(lines, line);) {
        // Gives the number after a label that starts the line, or 0 for other lines. stoull skips
        // the blanks between the label and the digits.
        auto value = [&](const char* label) {
            return line.rfind(label, 0) == 0 ? std::stoull(line.substr(std::strlen(label))) : 0ull;
        };
        // Only the first non-zero count is kept, so a later line that begins with the same label
        // can't replace it.
        if (line.rfind("Vertices:", 0) == 0 && !info.vertices) info.vertices = value("Vertices:");
        if (line.rfind("Faces:", 0) == 0 && !info.faces) info.faces = value("Faces:");
        F3* point = line.rfind("Minimum point", 0) == 0 ? &info.min : line.rfind("Maximum point", 0) == 0 ? &info.max
                                                                                                         : nullptr;
        // The three numbers are parsed from the opening parenthesis on. A corner counts as read
        // only when all three convert.
        if (point && std::sscanf(line.c_str() + line.find('('), "(%f %f %f)", &point->x, &point->y, &point->z) == 3)
            info.read = true;
    }
    return info;
}

class PolyMeshImportFiles : public CoreTempFolderTest {};

// Takes a known mesh through PLY and assimp's exporter to OBJ, then compares the import with three
// references: the source polygons, assimp's own reading of the OBJ, and tinyobjloader's.
TEST_F(PolyMeshImportFiles, ObjFilesWrittenByAssimp)
{
    for (const unsigned int seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        // The seed changes the width too (7, 8 and 9 cells), so the pattern of cell kinds meets
        // the row ends differently each time.
        const Source source = grid_mesh(6 + seed, 5, seed);
        const std::string ply = temp_path("mesh.ply"), obj = temp_path("mesh" + std::to_string(seed) + ".obj");
        ASSERT_TRUE(write_ply(ply, source));
        CoreVector<CoreString> arguments;
        arguments.add(CoreString("export"));
        arguments.add(CoreString(ply.c_str()));
        // assimp picks the output format from the extension of this path.
        arguments.add(CoreString(obj.c_str()));
        int code = -1;
        const std::string log_file = temp_path("export.txt");
        ASSERT_TRUE(sys_launch_process_and_capture(CoreString("/usr/bin/assimp"), arguments,
                                                   CoreString(log_file.c_str()), CoreString(log_file.c_str()), code))
            << read_file(log_file);

        PolyMesh mesh;
        ASSERT_TRUE(mesh.import_from_file(CoreString(obj.c_str()), CoreString("mesh"), 0.0, nullptr, nullptr));

        // assimp, unprocessed: one vertex per polygon corner.
        const Info info = assimp_info(obj, temp_folder());
        ASSERT_TRUE(info.read);
        EXPECT_EQ(mesh.get_polygon_count(), info.faces);
        EXPECT_EQ(mesh.get_polygon_index_count(), info.vertices);
        // Equality with the source shows that quads and pentagons stay whole polygons through the
        // export and the import.
        EXPECT_EQ(mesh.get_polygon_count(), source.polygons.size());
        const RUzuzBbox3<double> box = mesh.get_bbox();
        for (unsigned int a = 0; a < 3; ++a) {
            EXPECT_NEAR(box.min[a], info.min[a], 1e-5);
            EXPECT_NEAR(box.max[a], info.max[a], 1e-5);
        }

        // tinyobjloader: the same points, faces, uvs and normals.
        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warn, err;
        // The last argument turns triangulation off. With it on, the face counts and corners would
        // describe triangles and could not be compared with the mesh's polygons.
        ASSERT_TRUE(tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, obj.c_str(), temp_folder().c_str(),
                                     false));
        ASSERT_EQ(mesh.get_vertex_count(), attrib.vertices.size() / 3);
        CoreArray<F3> positions;
        mesh.get_point_cloud()->get_positions(positions);
        // Positions are compared exactly, as both readers convert the same decimal text to float.
        for (unsigned int i = 0; i < positions.get_count(); ++i)
            for (unsigned int a = 0; a < 3; ++a) ASSERT_EQ(positions[i][a], attrib.vertices[3 * i + a]) << i;
        std::vector<unsigned int> counts, corners, uv_corners, normal_corners;
        // The shapes are joined in file order, which gives one list of faces to set against the
        // mesh's single polygon list.
        for (const tinyobj::shape_t& shape : shapes) {
            for (const unsigned char& n : shape.mesh.num_face_vertices) counts.push_back(n);
            for (const tinyobj::index_t& i : shape.mesh.indices) {
                // An OBJ corner carries separate indices for point, uv and normal, hence three
                // lists.
                corners.push_back(unsigned(i.vertex_index));
                uv_corners.push_back(unsigned(i.texcoord_index));
                normal_corners.push_back(unsigned(i.normal_index));
            }
        }
        CoreArray<unsigned int> got_counts, got_corners;
        mesh.get_polygon_vertex_count(got_counts);
        mesh.get_polygon_vertex_indices(got_corners);
        EXPECT_EQ(to_vector(got_counts), counts);
        EXPECT_EQ(to_vector(got_corners), corners);
        GeometryUvMap uv;
        ASSERT_TRUE(mesh.get_polygon_uv_map(0, uv, true));
        EXPECT_EQ(to_vector(uv.m_indices), uv_corners);
        // texcoords is a flat array with two floats per uv, so uv i lies at 2 * i and 2 * i + 1.
        // The assertion on the count keeps the loop within it.
        ASSERT_EQ(uv.m_values.get_count(), attrib.texcoords.size() / 2);
        for (unsigned int i = 0; i < uv.m_values.get_count(); ++i) {
            EXPECT_NEAR(uv.m_values[i].x, attrib.texcoords[2 * i], 1.0 / 65535);
            EXPECT_NEAR(uv.m_values[i].y, attrib.texcoords[2 * i + 1], 1.0 / 65535);
        }
        ASSERT_EQ(mesh.get_normal_map_count(), 1u);
        EXPECT_FALSE(attrib.normals.empty());
        EXPECT_EQ(normal_corners.size(), corners.size());
    }
}

// An LWO2 writer: two layers, surfaces through PTAG, a TXUV vertex map and a
// polygon-corner override.
struct LwoWriter {
    std::string bytes;
    // LWO2 numbers are big-endian: 0x1234 is written as 12 34, whatever the byte order of the
    // host.
    void u2(const unsigned int& v) { bytes += char(v >> 8), bytes += char(v); }
    void u4(const uint32_t& v) { u2(v >> 16), u2(v & 0xFFFF); }
    void f4(const float& f)
    {
        uint32_t b;
        // Copies the bit pattern, so 1.0f goes out as 3F 80 00 00.
        std::memcpy(&b, &f, 4);
        u4(b);
    }
    void vx(const unsigned int& v)
    {
        // An index takes two bytes below 0xFF00 and four from there on, where a leading FF byte
        // marks the long form. 65279 becomes FE FF, 65280 becomes FF 00 FF 00. The long form
        // leaves 24 bits for the index.
        if (v < 0xFF00) u2(v);
        else u4(0xFF000000u | v);
    }
    void s0(const std::string& s)
    {
        bytes += s;
        bytes += '\0';
        // Strings are padded to an even length, terminator included: "Skin" takes 4 + 1 + 1 = 6
        // bytes, "uvs" takes 3 + 1 = 4.
        if ((s.size() + 1) & 1) bytes += '\0';
    }
    void chunk(const char* id, const LwoWriter& body)
    {
        bytes += std::string(id, 4);
        // The size leaves out the pad byte that follows an odd body; a reader skips that byte by
        // itself.
        u4(uint32_t(body.bytes.size()));
        bytes += body.bytes;
        if (body.bytes.size() & 1) bytes += '\0';
    }
};

std::string lwo_file(const std::vector<Source>& layers)
{
    LwoWriter form;
    LwoWriter tags;
    tags.s0("Skin");
    tags.s0("Bark");
    // The tags come before the layers because PTAG names a surface by its position in this list: 0
    // is Skin, 1 is Bark.
    form.chunk("TAGS", tags);
    for (size_t l = 0; l < layers.size(); ++l) {
        const Source& s = layers[l];
        LwoWriter layr, pnts, pols, ptag, vmap, vmad;
        // Layer number, flags, the three pivot coordinates, then the name. A zero pivot leaves the
        // points where they are.
        layr.u2(unsigned(l)), layr.u2(0), layr.f4(0), layr.f4(0), layr.f4(0), layr.s0("layer" + std::to_string(l));
        for (const F3& p : s.positions) pnts.f4(p.x), pnts.f4(p.y), pnts.f4(p.z);
        pols.bytes += "FACE";
        for (const auto& p : s.polygons) {
            pols.u2(unsigned(p.size()));
            for (const unsigned int& k : p) pols.vx(k);
        }
        ptag.bytes += "SURF";
        // Surfaces alternate by polygon, beginning with Skin on polygon 0, which fixes the order
        // of first use that the test expects. Polygon numbers restart at 0 in each layer.
        for (unsigned int i = 0; i < s.polygons.size(); ++i) ptag.vx(i), ptag.u2(i % 2);
        vmap.bytes += "TXUV";
        vmap.u2(2);
        vmap.s0("uvs");
        for (unsigned int i = 0; i < s.uvs.size(); ++i) vmap.vx(i), vmap.f4(s.uvs[i].x), vmap.f4(s.uvs[i].y);
        vmad.bytes += "TXUV";
        vmad.u2(2);
        vmad.s0("uvs");
        // Gives point, polygon and new uv: the first corner of polygon 0 gets (0.25, 0.75), while
        // other polygons that share the point keep its VMAP value. The shared name "uvs" ties the
        // override to that map.
        vmad.vx(s.polygons[0][0]), vmad.vx(0), vmad.f4(0.25f), vmad.f4(0.75f);
        // LAYR opens the layer and the chunks after it belong to it. Points precede the polygons
        // that index them, and PTAG and VMAD follow the POLS chunk whose polygons they number.
        form.chunk("LAYR", layr);
        form.chunk("PNTS", pnts);
        form.chunk("POLS", pols);
        form.chunk("PTAG", ptag);
        form.chunk("VMAP", vmap);
        form.chunk("VMAD", vmad);
    }
    for (const char* surface : {"Skin", "Bark"}) {
        LwoWriter surf;
        surf.s0(surface);
        surf.s0("");
        form.chunk("SURF", surf);
    }
    LwoWriter file;
    file.bytes = "FORM";
    // The FORM size counts the four bytes of "LWO2" and all the chunks, but not the eight bytes of
    // "FORM" and the size itself.
    file.u4(uint32_t(form.bytes.size() + 4));
    file.bytes += "LWO2" + form.bytes;
    return file.bytes;
}

TEST_F(PolyMeshImportFiles, LightWaveFilesWrittenHere)
{
    for (const unsigned int layers : {1u, 2u}) {
        SCOPED_TRACE(layers);
        std::vector<Source> sources;
        // Each layer gets its own width and seed, so a mix-up of layers would show in the counts.
        for (unsigned int l = 0; l < layers; ++l) sources.push_back(grid_mesh(5 + l, 4, 10 + l));
        const std::string path = temp_path("object" + std::to_string(layers) + ".lwo");
        ASSERT_TRUE(write_file(path, lwo_file(sources)));
        PolyMesh mesh;
        ASSERT_TRUE(mesh.import_from_file(CoreString(path.c_str()), CoreString("object"), 0.0, nullptr, nullptr));
        const Info info = assimp_info(path, temp_folder());
        ASSERT_TRUE(info.read);
        EXPECT_EQ(mesh.get_polygon_count(), info.faces);
        EXPECT_EQ(mesh.get_polygon_index_count(), info.vertices);
        // The layers are expected to merge into one mesh, hence the sums over all sources.
        size_t points = 0, polygons = 0;
        for (const Source& s : sources) points += s.positions.size(), polygons += s.polygons.size();
        EXPECT_EQ(mesh.get_vertex_count(), points);
        EXPECT_EQ(mesh.get_polygon_count(), polygons);
        // The surfaces in order of first use, the override on the first corner.
        ASSERT_EQ(mesh.get_shading_group_names().get_count(), 2u);
        EXPECT_EQ(mesh.get_shading_group_names()[0], CoreString("Skin"));
        EXPECT_EQ(mesh.get_shading_group_names()[1], CoreString("Bark"));
        GeometryUvMap uv;
        ASSERT_TRUE(mesh.get_polygon_uv_map(0, uv, true));
        EXPECT_EQ(uv.m_name, CoreString("uvs"));
        // Seed 10 makes the first cell a triangle pair, so polygon 0 starts with points 0 and 1.
        // Point 0 has u = 0 in the VMAP, and 0.25 can only come from the override; the next corner
        // must keep its own u, 1 / 5 = 0.2.
        EXPECT_NEAR(uv.m_values[uv.m_indices[0]].x, 0.25, 1e-4);
        EXPECT_NEAR(uv.m_values[uv.m_indices[1]].x, sources[0].uvs[sources[0].polygons[0][1]].x, 1e-4);
    }
}

TEST_F(PolyMeshImportFiles, AnObjPolygonOfAMillionCornersImports)
{
    // Run in a child bounded in time and memory: it used to take hours.
    if (!std::getenv("QD_POLY_IMPORT_CHILD")) {
        // Without the variable this process is the parent: it starts the same test again with the
        // variable set, checks the outcome and returns before the heavy part.
        EXPECT_TRUE(core_rerun_current_test_bounded({"QD_POLY_IMPORT_CHILD=1"}, 120, 2048));
        return;
    }
    // One convex polygon of 10^6 corners (its triangulation was quadratic:
    // 300,000 corners took 140 s). Most of its corners test as flat in single
    // precision: the mesh is the fan, counted in the one warning.
    const unsigned int n = 1000000;
    const std::string path = temp_path("corners.obj");
    {
        // The inner block closes the stream, which flushes the file before the import opens it.
        std::ofstream out(path);
        char line[64];
        for (unsigned int i = 0; i < n; ++i) {
            const double a = 2.0 * M_PI * i / n;
            // Neighbouring corners lie about 6.3e-6 apart, so nine decimals still keep them
            // distinct.
            std::snprintf(line, sizeof(line), "v %.9f %.9f 0\n", std::cos(a), std::sin(a));
            out << line;
        }
        out << "f";
        // OBJ indices start at 1, hence 1 to n for the points 0 to n - 1.
        for (unsigned int i = 1; i <= n; ++i) out << ' ' << i;
        out << "\n";
    }
    // Set up before the import so that its messages are caught.
    CoreLogCapture log(2);
    PolyMesh mesh;
    ASSERT_TRUE(mesh.import_from_file(CoreString(path.c_str()), CoreString("circle"), 0.0, nullptr, nullptr));
    EXPECT_EQ(mesh.get_polygon_count(), 1u);
    // One polygon of n corners fans into n - 2 triangles, here 999,998, so flat triangles are kept
    // and not dropped.
    EXPECT_EQ(mesh.get_primitive_count(), n - 2);
    EXPECT_LE(log.get_count(), 1u) << str(log.get_all_text());
}

} // namespace
