// The deep OpenEXR file of a deep image, written tile row by tile row from
// the deep records of the cache files, and the check of an existing one.
#include <Iex.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfDeepFrameBuffer.h>
#include <OpenEXR/ImfDeepScanLineInputPart.h>
#include <OpenEXR/ImfDeepScanLineOutputFile.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfMultiPartInputFile.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfThreading.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_system/sys_filesystem.h"
#include "qd_tile_cache/image_cache_canvas.h"
#include "qd_tile_cache_items/deep_image.h"
#include "qd_tile_cache_items/private/output_common.h"

namespace {

// Moves the table's address back by the given number of entries, so that a slice addressed with
// absolute pixel coordinates lands inside a buffer that starts at the region's corner. The sum is
// done on integers because the result usually lies outside the array, where plain pointer
// arithmetic is undefined. For 4-byte counts, 10 entries lower the address by 40 bytes.
template <class T>
T* shifted(T* table, const int64_t& entries)
{
    return reinterpret_cast<T*>(reinterpret_cast<intptr_t>(table) - intptr_t(entries) * intptr_t(sizeof(*table)));
}

}  // namespace

bool DeepImage::write_target()
{
    const ImageCacheCanvas* canvas = get_canvas();
    if (!canvas) return false;
    return write_exr_scanline_singlepart(*canvas, nullptr);
}

// Gathers the records of one tile row in memory, points every pixel at its samples and hands the
// row to OpenEXR, then repeats for the next row. The output goes to a temporary file that takes
// the target's name only after the last row, so a failed write leaves an existing target as it
// was.
bool DeepImage::write_exr_scanline_singlepart(const ImageCacheCanvas& canvas, AppProgressBar* progress)
{
    if (!is_usable()) {
        CORE_LOG(1, "Deep: '" << get_name() << "' cannot write '" << m_file_name << "': its settings do not agree.\n");
        return false;
    }
    const RUzuzVec4<int>& display = canvas.get_display_region();
    const RUzuzVec4<int>& data = canvas.get_data_region();
    const int W = data.z, T = canvas.get_tile_size();
    if (W <= 0 || data.w <= 0 || T <= 0) return false;
    const unsigned int channels = get_channel_count();
    // A row is clipped to the data region, so it never has more scanlines than the smaller of tile
    // size and region height. With W = 1920, T = 64 and a height of 1080 that makes 122880 cells,
    // reused for each row.
    const size_t cells = size_t(W) * size_t(std::min(T, data.w));
    // Declared outside the try block so that the cleanup after the handlers can still reach it.
    CoreString temporary;
    try {
        std::vector<uint32_t> counts(cells);
        std::vector<std::vector<char*>> pointers(channels, std::vector<char*>(cells));
        std::vector<char> samples;
        std::vector<uint32_t> bucket_counts(MAX_BUCKET_PIXELS);
        // One entry more than pixels: entry p is where pixel p's samples start, the last one the
        // total. Counts 2, 0, 3 give 0, 2, 2, 5.
        std::vector<uint64_t> offsets(MAX_BUCKET_PIXELS + 1);

        // Regions hold origin and size, while OpenEXR boxes include their maximum: x = 0 with
        // width 1920 ends at 1919.
        auto box = [](const RUzuzVec4<int>& r) {
            return Imath::Box2i(Imath::V2i(r.x, r.y), Imath::V2i(r.x + r.z - 1, r.y + r.w - 1));
        };
        // Deep files take no compression but RLE and single-scanline ZIP:
        // any other is written as the latter rather than failing the write.
        Imf::Compression compression = tile_cache_output::get_compression(m_compression_method);
        if (compression != Imf::NO_COMPRESSION && compression != Imf::RLE_COMPRESSION &&
            compression != Imf::ZIPS_COMPRESSION) {
            CORE_LOG(2, "Deep: '" << m_file_name << "' is written with ZIPS compression: deep files take no method "
                                  << m_compression_method << ".\n");
            compression = Imf::ZIPS_COMPRESSION;
        }
        Imf::Header header(box(display), box(data), canvas.get_pixel_aspect_ratio(), Imath::V2f(0.0f, 0.0f), 1.0f,
                           Imf::INCREASING_Y, compression);
        header.setType(Imf::DEEPSCANLINE);
        // Written only while pixels remain, since query_target takes a missing attribute as a
        // complete image.
        if (canvas.get_progress_remaining() > 0)
            header.insert("qd_nremaining_pixels", Imf::IntAttribute(int(canvas.get_progress_remaining())));
        for (unsigned int c = 0; c < channels; ++c)
            header.channels().insert(m_channel_names[c].get_data(),
                                     Imf::Channel(m_channel_pod_sizes[c] == 2 ? Imf::HALF : Imf::FLOAT, 1, 1, false));
        CORE_LOG(3, "Writing deep image '" << m_file_name << "'\n");
        if (!tile_cache_output::begin_file(m_file_name, temporary)) return false;
        {
            // The enclosing block ends before commit_file, so the destructor has written the chunk
            // table and closed the file by the time it is renamed.
            Imf::DeepScanLineOutputFile out(temporary.get_data(), header, Imf::globalThreadCount());
            const int rows = canvas.get_tile_coord_max_y() - canvas.get_tile_coord_min_y() + 1;
            if (progress && canvas.get_tile_count_y()) progress->set_increment(1.0f / float(canvas.get_tile_count_y()));
            int k = 0;
            for (int r = canvas.get_tile_coord_min_y(); r <= canvas.get_tile_coord_max_y(); ++r) {
                // Scanlines of tile row r, cut to the data region. With T = 64, r = 2 and a region
                // of 150 lines from 0, this gives 128 to 150, so L = 22. Rows must ascend without
                // gaps, because writePixels continues where the last call stopped.
                const int64_t y0 = std::max<int64_t>(int64_t(r) * T, data.y);
                const int64_t y1 = std::min<int64_t>((int64_t(r) + 1) * T, int64_t(data.y) + data.w);
                if (y1 <= y0) continue;
                const int L = int(y1 - y0);
                // A pixel whose record is absent or rejected below keeps count 0 and is written
                // without samples; its pointers may be left over from an earlier row but are not
                // followed.
                std::fill(counts.begin(), counts.end(), 0u);
                // The samples of this row's records, in 64 bits.
                uint64_t bytes = 0;
                for (int tx = canvas.get_tile_coord_min_x(); tx <= canvas.get_tile_coord_max_x(); ++tx)
                    for (const ImageCacheBucket& bucket : canvas.get_buckets(tx, r))
                        if (bucket.index < m_deep_data.get_count() && m_deep_data[bucket.index].position)
                            bytes += uint64_t(m_bytes_per_sample) * m_deep_data[bucket.index].sample_count;
                // Sized once, before any pointer into it is taken: growing it later would
                // invalidate the pointers already stored. Rejected records make the sum an upper
                // bound.
                samples.resize(size_t(std::max<uint64_t>(bytes, 1)));
                char* cursor = samples.data();
                for (int tx = canvas.get_tile_coord_min_x(); tx <= canvas.get_tile_coord_max_x(); ++tx) {
                    for (const ImageCacheBucket& bucket : canvas.get_buckets(tx, r)) {
                        if (bucket.index >= m_deep_data.get_count()) continue;
                        const DeepData& deep = m_deep_data[bucket.index];
                        const uint64_t n = bucket.get_pixel_count();
                        if (!deep.position || n == 0 || n > MAX_BUCKET_PIXELS) continue;
                        const uint64_t sample_bytes = uint64_t(m_bytes_per_sample) * deep.sample_count;
                        // The record must hold exactly one 4-byte count per pixel plus the
                        // samples: 4 pixels and 10 samples of 16 bytes make 16 + 160 = 176. As the
                        // size is a 32-bit value, this also ensures that the narrowing of
                        // sample_bytes below loses nothing.
                        if (uint64_t(deep.size) != 4 * n + sample_bytes) continue;
                        ImageCacheDataStream stream = canvas.get_filestream(bucket.file_id);
                        ImageCacheDataSerialize count_window(reinterpret_cast<char*>(bucket_counts.data()), unsigned(4 * n));
                        // The position points straight at the counts, behind the 8-byte head. The
                        // samples follow them, so the second read goes on without another jump.
                        if (!stream.jump_to(deep.position) || !stream.read(count_window)) continue;
                        uint64_t sum = 0;
                        offsets[0] = 0;
                        for (uint64_t p = 0; p < n; ++p) {
                            sum += bucket_counts[p];
                            offsets[p + 1] = sum;
                        }
                        // The offsets come from the counts just read; if these did not add up to
                        // the recorded total, pointers could lead beyond the bytes of this record.
                        if (sum != deep.sample_count) continue;
                        ImageCacheDataSerialize sample_window(cursor, unsigned(sample_bytes));
                        if (sample_bytes && !stream.read(sample_window)) continue;
                        const RUzuzVec4<int>& b = bucket.rect;
                        for (int j = 0; j < b.w; ++j) {
                            // Bucket rows and columns outside the data region are dropped, as they
                            // have no cell in the tables.
                            const int64_t row = int64_t(b.y) + j - y0;
                            if (row < 0 || row >= L) continue;
                            for (int i = 0; i < b.z; ++i) {
                                const int64_t column = int64_t(b.x) + i - data.x;
                                if (column < 0 || column >= W) continue;
                                const size_t q = size_t(row) * size_t(W) + size_t(column);
                                const size_t kpix = size_t(j) * size_t(b.z) + size_t(i);
                                counts[q] = bucket_counts[kpix];
                                uint64_t plane = 0;
                                for (unsigned int c = 0; c < channels; ++c) {
                                    // The samples lie channel after channel, so plane is the byte
                                    // at which channel c begins. With 10 samples in all and a
                                    // 4-byte first channel, the second begins at 40; if it is a
                                    // half channel, a pixel with offset 3 starts at 46.
                                    pointers[c][q] = cursor + plane + offsets[kpix] * uint64_t(m_channel_pod_sizes[c]);
                                    plane += uint64_t(m_channel_pod_sizes[c]) * sum;
                                }
                            }
                        }
                        // Moves on only past an accepted record; after a failed read the next
                        // bucket reuses the same bytes.
                        cursor += sample_bytes;
                    }
                }
                Imf::DeepFrameBuffer frame;
                // OpenEXR finds a pixel at base + x * xStride + y * yStride in absolute
                // coordinates. With W = 100, data.x = 10 and y0 = 64, first is 6410, so pixel (12,
                // 65) lands on entry 6512 - 6410 = 102: row 1, column 2.
                const int64_t first = y0 * W + data.x;
                for (unsigned int c = 0; c < channels; ++c) {
                    const int size = m_channel_pod_sizes[c];
                    frame.insert(m_channel_names[c].get_data(),
                                 Imf::DeepSlice(size == 2 ? Imf::HALF : Imf::FLOAT,
                                                reinterpret_cast<char*>(shifted(pointers[c].data(), first)), sizeof(char*),
                                                sizeof(char*) * size_t(W), size_t(size)));
                }
                frame.insertSampleCountSlice(Imf::Slice(Imf::UINT, reinterpret_cast<char*>(shifted(counts.data(), first)),
                                                        sizeof(uint32_t), sizeof(uint32_t) * size_t(W)));
                // Set anew for each row because the shifted bases depend on y0.
                out.setFrameBuffer(frame);
                if (core_log_admits(3)) {
                    char line[1024];
                    std::snprintf(line, sizeof(line), "Writing chunk[%d/%d] y-scans[%d]...\n", ++k, rows, L);
                    CORE_LOG(3, line);
                }
                // Reads through the counts and pointers, so samples must stay untouched until it
                // returns.
                out.writePixels(L);
                if (progress) progress->increment();
            }
        }
        return tile_cache_output::commit_file(temporary, m_file_name);
    } catch (const Iex::BaseExc& e) {
        CORE_LOG(1, "Deep::write_exr_scanline_singlepart: OpenEXR exception: '" << e.what() << "'\n");
    } catch (const std::exception& e) {
        CORE_LOG(1, "Deep::write_exr_scanline_singlepart: '" << e.what() << "'\n");
    }
    // Reached only from a handler. Unwinding has already closed the output file, and an empty
    // name, when no temporary file was made, turns the call into a no-op.
    tile_cache_output::discard_file(temporary);
    return false;
}

// Judges the existing file from the outside in: presence, kind, chunk tables, last scanline, and
// finally the remaining-pixels attribute. Exceptions become a status and do not reach the caller.
void DeepImage::query_target(ImageCacheTarget& target)
{
    target.set_name(m_file_name);
    if (!SysFilesystem::file_exists(m_file_name)) {
        target.set_status(ImageCacheTarget::TARGET_MISSING, CoreString(), 0);
        return;
    }
    if (!SysFilesystem::is_regular_file(m_file_name)) {
        target.set_status(ImageCacheTarget::TARGET_OPEN_FAILED, CoreString(), 0);
        return;
    }
    try {
        // The last argument lets the library rebuild a damaged chunk table on opening;
        // partComplete still reports such a part as incomplete.
        Imf::MultiPartInputFile input(m_file_name.get_data(), Imf::globalThreadCount(), true);
        bool complete = input.parts() > 0;
        for (int p = 0; p < input.parts() && complete; ++p) complete = input.partComplete(p);
        // A cut file keeps its chunk table: its last scanline must read.
        if (complete && input.header(0).type() == Imf::DEEPSCANLINE) {
            try {
                Imf::DeepScanLineInputPart part(input, 0);
                const Imath::Box2i window = part.header().dataWindow();
                // Room for the counts of one scanline: a window from 10 to 109 needs 100 entries.
                // The slice's y stride of 0 makes whichever scanline is read land in this row.
                std::vector<uint32_t> row(size_t(int64_t(window.max.x) - window.min.x + 1));
                Imf::DeepFrameBuffer frame;
                frame.insertSampleCountSlice(Imf::Slice(Imf::UINT, reinterpret_cast<char*>(shifted(row.data(), window.min.x)),
                                                        sizeof(uint32_t), 0));
                part.setFrameBuffer(frame);
                // Reads only the counts, not the samples, which keeps the check cheap; a read
                // beyond the end of the file throws and marks it corrupt.
                part.readPixelSampleCounts(window.max.y);
            } catch (const std::exception&) {
                complete = false;
            }
        }
        if (!complete) {
            target.set_status(ImageCacheTarget::TARGET_CORRUPT, CoreString(), 0);
            return;
        }
        const Imf::IntAttribute* remaining = input.header(0).findTypedAttribute<Imf::IntAttribute>("qd_nremaining_pixels");
        if (remaining && remaining->value() > 0) target.set_status(ImageCacheTarget::TARGET_INCOMPLETE, CoreString(), remaining->value());
        else target.set_status(ImageCacheTarget::TARGET_COMPLETE, CoreString(), 0);
    } catch (const std::exception&) {
        target.set_status(ImageCacheTarget::TARGET_OPEN_FAILED, CoreString(), 0);
    }
}
