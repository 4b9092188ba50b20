// The targets of a channels image: single-part and multi-part scanline EXR
// files, the other formats through OpenImageIO, the check of existing
// outputs against the cache, and the copy into a layer's image.
#include <Iex.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputPart.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfMultiPartInputFile.h>
#include <OpenEXR/ImfMultiPartOutputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfOutputPart.h>
#include <OpenEXR/ImfThreading.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <system_error>
#include <string>
#include <vector>

#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_color/color_io.h"
#include "qd_color/color_io_converter.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_modules/module_image.h"
#include "qd_of/of_object.h"
#include "qd_system/sys_filesystem.h"
#include "qd_tile_cache/image_cache_canvas.h"
#include "qd_tile_cache_items/channels_image.h"
#include "qd_tile_cache_items/cryptomatte_image.h"
#include "qd_tile_cache_items/private/channel_readers.h"
#include "qd_tile_cache_items/private/output_common.h"

using channel_readers::ChannelCanvasReader;
using channel_readers::ChannelTileRowReader;

namespace {

// Points a slice at the row buffer so that the plane's first row is the
// chunk's first row.
Imf::Slice slice_for(unsigned char* plane, const uint32_t& size, const int& w, const int& x, const int64_t& y)
{
    // OpenEXR looks up pixel (px, py) at base + px * xStride + py * yStride in absolute image
    // coordinates, so the base is moved back until pixel (x, y) falls on the plane's first byte.
    // With size 2, w 100, x 10 and y 64 the offset is 2 * (6400 + 10) = 12820 bytes, and 10 * 2 +
    // 64 * 200 adds the same 12820 again. The base may point outside the buffer, hence the integer
    // arithmetic; it is signed because x and y may be negative.
    const intptr_t offset = intptr_t(size) * (intptr_t(w) * intptr_t(y) + intptr_t(x));
    char* base = reinterpret_cast<char*>(reinterpret_cast<intptr_t>(plane) - offset);
    return Imf::Slice(size == 2 ? Imf::HALF : Imf::FLOAT, base, size, size_t(size) * size_t(w), 1, 1, 0.0);
}

// What one block of tile rows may hold (in each of its two slots): the
// writers hand OpenEXR and OpenImageIO many chunks a call, so that their
// threads are not drained after every tile row.
constexpr uint64_t BLOCK_BYTES = uint64_t(64) << 20;

// Reads the tile rows in blocks and hands each to write(tile_y, count,
// rows, slot), until it returns false; with two slots the next block is read on a helper thread
// while the current one is written. read(tile_y, count, slot) returns the
// rows it placed.
template <typename Read, typename Write>
void for_each_block(const ImageCacheCanvas& canvas, const int& block, const int& slots, Read read, Write write)
{
    // Tile coordinates are inclusive at both ends. With tile rows 0 to 9 and a block of 4 the
    // calls cover 0-3, 4-7 and 8-9; when the minimum lies above the maximum neither function is
    // called.
    const int last = canvas.get_tile_coord_max_y();
    int ty = canvas.get_tile_coord_min_y();
    if (ty > last) return;
    // The 64-bit sum keeps the distance to the last row from overflowing int; the test for more
    // rows below is widened for the same reason.
    const auto count_at = [&](const int& y) { return int(std::min<int64_t>(block, int64_t(last) - y + 1)); };
    int slot = 0;
    // The first block is read on the calling thread, since there is nothing to write meanwhile. A
    // later read starts only once the previous one has finished, so read never overlaps itself.
    // With two slots it does run beside write, so the two must not share unguarded state beyond
    // their separate slots.
    int rows = read(ty, count_at(ty), slot);
    for (;;) {
        const int count = count_at(ty);
        const bool more = int64_t(ty) + count <= last;
        const int next = more ? ty + count : ty;
        // With two slots the index alternates 0, 1, 0, so the helper fills the buffers that write
        // is not using. With one slot it stays 0, and the next read has to wait until write is
        // done with them.
        const int next_slot = slots > 1 ? 1 - slot : slot;
        // Waits for the helper in its destructor, also when write throws.
        std::future<int> ahead;
        if (more && slots > 1) {
            try {
                // The function object and its arguments are copied for the thread, so the later
                // changes of ty and slot do not reach it. What the function object captured by
                // reference is still shared with the caller.
                ahead = std::async(std::launch::async, read, next, count_at(next), next_slot);
            } catch (const std::system_error&) {
                // No thread: read after the write instead.
            }
        }
        // When write returns false the block read ahead is dropped. Leaving the scope still waits
        // for the helper, so it cannot go on filling buffers that the caller is about to free.
        if (!write(ty, count, rows, slot) || !more) return;
        // get() rethrows here whatever the helper's read threw, so a failing read surfaces on the
        // calling thread in both cases. The future is invalid with a single slot or when no thread
        // could be started.
        rows = ahead.valid() ? ahead.get() : read(next, count_at(next), next_slot);
        ty = next;
        slot = next_slot;
    }
}

// Clamps the top of a tile row to the data region, which may begin inside a tile. With tiles of 64
// and a region starting at y = 10, tile row 0 begins at 10 and tile row 1 at 64.
int64_t chunk_first_row(const ImageCacheCanvas& canvas, const int& tile_y)
{
    return std::max<int64_t>(int64_t(tile_y) * canvas.get_tile_size(), canvas.get_data_region().y);
}

// One step stands for one tile row, so a step per row adds up to 1 over the canvas. The count is
// tested first because it is the divisor.
void begin_progress(AppProgressBar* progress, const ImageCacheCanvas& canvas)
{
    if (progress && canvas.get_tile_count_y()) progress->set_increment(1.0f / float(canvas.get_tile_count_y()));
}

void log_chunk(const int& i, const int& count, const int& rows)
{
    if (!core_log_admits(3)) return;
    char line[128];
    std::snprintf(line, sizeof(line), "Writing chunk[%d/%d] y-scans[%d]...\n", i, count, rows);
    CORE_LOG(3, line);
}

// A cut file keeps its chunk table (written first) and loses its last
// chunks, which the table check does not see: the part's last scanline is
// read.
bool last_scanline_reads(Imf::MultiPartInputFile& input, const int& index)
{
    // An exception is the expected answer for a damaged part: a missing chunk, data that does not
    // decode or a row that cannot be allocated all give false, which query_file reports as a
    // corrupt target.
    try {
        Imf::InputPart part(input, index);
        const Imf::Header& header = part.header();
        const Imf::ChannelList& channels = header.channels();
        // Without a channel there is nothing to decode, so such a part counts as readable.
        if (channels.begin() == channels.end()) return true;
        const Imath::Box2i window = header.dataWindow();
        std::vector<float> row(size_t(int64_t(window.max.x) - window.min.x + 1));
        // As in slice_for, the base is moved so that column min.x lands on element 0. A window
        // from 10 to 109 gives 100 floats and a shift of 40 bytes.
        char* base = reinterpret_cast<char*>(reinterpret_cast<intptr_t>(row.data()) - intptr_t(window.min.x) * 4);
        Imf::FrameBuffer frame;
        // One channel is enough, because a scanline chunk holds the data of its channels together
        // and OpenEXR skips those without a slice. The y stride of 0 puts the row at the start of
        // the buffer whatever its y, and half data is converted to float on reading.
        frame.insert(channels.begin().name(), Imf::Slice(Imf::FLOAT, base, 4, 0));
        part.setFrameBuffer(frame);
        part.readPixels(window.max.y);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool ends_with_any(const CoreString& name, std::initializer_list<const char*> suffixes)
{
    for (const char* suffix : suffixes)
        if (name.ends_with(suffix)) return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Writing

unsigned int ChannelsImage::count_target_files() const
{
    // Compares a layer with its direct predecessor only, so a name that returns after another one
    // counts again: "a", "a", "b", "a" gives 3. Layers without a name add nothing, and 0 is a
    // possible result.
    unsigned int count = 0;
    for (unsigned int l = 0; l < m_layers.get_count(); ++l) {
        const CoreString& name = m_layers[l].file_name;
        if (!name.is_empty() && (l == 0 || name != m_layers[l - 1].file_name)) ++count;
    }
    return count;
}

// Picks one of three layouts: a single EXR holding the enabled layers, one EXR per enabled layer
// with short channel names, or one OpenImageIO file per enabled layer. query_target and query_file
// derive the expected layout from the same count_target_files() and m_is_exr_multipart, so a
// change to the choice here has to be made there too.
bool ChannelsImage::write_target()
{
    init_target();
    const ImageCacheCanvas* canvas = get_canvas();
    bool any_enabled = false;
    for (const Layer& layer : m_layers) any_enabled = any_enabled || layer.enabled;
    if (!any_enabled) {
        CORE_LOG(2, "No layers enabled for image output. Target is NULL.\n");
        return false;
    }
    if (!canvas) {
        CORE_LOG(1, "Channels: '" << get_name() << "' has no canvas to write.\n");
        return false;
    }
    // A null or differently typed object gives a null pointer here, and the writers then leave the
    // Cryptomatte metadata out of their headers.
    CryptomatteImage* crypto = dynamic_cast<CryptomatteImage*>(canvas->get_object(CryptomatteImage::ID));
    // Disabled layers count as well: with two file names and a single enabled layer the code still
    // takes the path per layer below and writes short channel names.
    if (count_target_files() <= 1 && is_target_exr()) {
        // The one file is the run of the enabled layers.
        const CoreVector<TargetFile> files = collect_target_files();
        // A count of 0, when no layer has a file name, also enters this branch and ends here.
        if (!files.get_count()) {
            CORE_LOG(1, "Channels: '" << get_name() << "' has no target file name.\n");
            return false;
        }
        if (m_is_exr_multipart) return write_exr_scanline_multipart(*canvas, files[0].name, crypto, nullptr);
        // The whole channel range is passed although some layers may be disabled;
        // write_exr_scanline leaves out the channels whose m_channel_enabled entry is 0.
        return write_exr_scanline(*canvas, files[0].name, m_channel_names, 0, get_channel_count(), crypto, nullptr);
    }
    // The short names are laid out by overall channel index, because write_exr_scanline looks
    // names up with the same index as m_channel_names. A layer with first_channel 4 and the names
    // R, G, B fills entries 4, 5 and 6.
    CoreArray<CoreString> short_names(m_channel_names.get_count());
    for (const Layer& layer : m_layers)
        for (unsigned int c = 0; c < layer.channel_names.get_count(); ++c)
            if (unsigned(layer.first_channel) + c < short_names.get_count())
                short_names[unsigned(layer.first_channel) + c] = layer.channel_names[c];
    bool ok = true;
    for (unsigned int l = 0; l < m_layers.get_count(); ++l) {
        const Layer& layer = m_layers[l];
        if (!layer.enabled) continue;
        const int count = int(layer.channel_names.get_count());
        if (layer.file_name.is_empty()) {
            CORE_LOG(1, "Channels: layer '" << layer.get_display_name() << "' has no target file name.\n");
            ok = false;
            continue;
        }
        if (!is_target_exr()) {
            // The test is on the position in m_layers, so the chosen colour space applies to layer
            // 0 alone; the other layers are written as scene-linear.
            const CoreString space = l == 0 ? m_color_space : ColorIO::get_ROLE_SCENE_LINEAR();
            // The call stands before "&& ok" so that an earlier failure does not keep this layer
            // from being written. One failed layer still makes the final result false.
            ok = write_oiio(*canvas, layer.file_name, layer.first_channel, count, space, nullptr) && ok;
        } else {
            // In split files only the layers whose own name begins with "cryptomatte" carry the
            // metadata, whereas a single file gets it whatever its layers are.
            CryptomatteImage* layer_crypto = layer.name.begins_with("cryptomatte") ? crypto : nullptr;
            ok = write_exr_scanline(*canvas, layer.file_name, short_names, layer.first_channel, count, layer_crypto, nullptr) &&
                 ok;
        }
    }
    return ok;
}

// Writes the channels from first to first + count - 1 into a single-part file. It writes to a
// temporary name and commits it at the end, so a failure on the way discards the temporary instead
// of committing it. The header has to be complete before the output file is constructed, because
// the constructor writes it out.
bool ChannelsImage::write_exr_scanline(const ImageCacheCanvas& canvas, const CoreString& file,
                                       const CoreBasicArray<CoreString>& names, const int& first, const int& count,
                                       CryptomatteImage* crypto, AppProgressBar* progress)
{
    CORE_LOG(3, "Writing image '" << file << "'\n");
    if (first < 0 || count < 0 || unsigned(first + count) > m_channel_names.get_count() ||
        unsigned(first + count) > names.get_count())
        return false;
    CoreString temporary;
    try {
        Imf::Header header = tile_cache_output::make_exr_header(canvas, get_compression_method(), m_compression_error);
        if (crypto) {
            tile_cache_output::MetaDataSetterEXR setter(&header);
            crypto->set_metadata(setter);
        }
        tile_cache_output::copy_metadata_to_exr_header(tile_cache_output::get_output_metadata(canvas, m_comment), header);
        std::vector<uint32_t> sizes;
        for (int c = first; c < first + count; ++c) {
            // Disabled channels get a size too, since the reader numbers its planes from first
            // without gaps: with first = 4, channel 6 is plane 2. Only the header and the frame
            // buffer leave them out.
            sizes.push_back(m_output_pod_nbytes[unsigned(c)] == 2 ? 2u : 4u);
            if (m_channel_enabled[unsigned(c)])
                header.channels().insert(names[unsigned(c)].get_data(),
                                         Imf::Channel(sizes.back() == 2 ? Imf::HALF : Imf::FLOAT, 1, 1, false));
        }
        ChannelTileRowReader reader(*this, canvas, first, count, sizes);
        // The buffers are set up before begin_file, so running out of memory here leaves no
        // temporary file behind.
        if (!reader.init_blocks(BLOCK_BYTES, 2)) {
            CORE_LOG(1, "Channels::write_exr_scanline: cannot hold a row of '" << file << "'.\n");
            return false;
        }
        if (!tile_cache_output::begin_file(file, temporary)) return false;
        {
            // The inner scope matters: the destructor of the output file writes the final chunk
            // offsets and closes the file, and both must have happened before commit_file.
            Imf::OutputFile out(temporary.get_data(), header, Imf::globalThreadCount());
            const RUzuzVec4<int>& data = canvas.get_data_region();
            const int chunks = int(canvas.get_tile_count_y());
            begin_progress(progress, canvas);
            int i = 0;
            Imf::FrameBuffer frame;
            for_each_block(
                canvas, reader.get_block_tile_rows(), reader.get_slot_count(),
                [&reader](const int& ty, const int& n, const int& slot) { return reader.read_tile_rows(ty, n, slot); },
                [&](const int& ty, const int& n, const int& rows, const int& slot) {
                    for (int t = ty; t < ty + n; ++t) log_chunk(++i, chunks, reader.get_tile_row_rows(t));
                    // A block that placed no rows is skipped, which leaves the file's current
                    // scanline unchanged.
                    if (rows > 0) {
                        const int64_t y = chunk_first_row(canvas, ty);
                        // Inserting under an existing name replaces the slice, so one frame buffer
                        // serves the whole file. The slices must be renewed for each block,
                        // because both the slot and the first row change.
                        for (int c = 0; c < count; ++c)
                            if (m_channel_enabled[unsigned(first + c)])
                                frame.insert(names[unsigned(first + c)].get_data(),
                                             slice_for(reader.get_plane(c, slot), reader.get_size(c), data.z, data.x, y));
                        out.setFrameBuffer(frame);
                        // writePixels continues after the last scanline written, so the blocks
                        // have to arrive in order and without gaps, as for_each_block delivers
                        // them.
                        out.writePixels(rows);
                    }
                    if (progress)
                        for (int t = 0; t < n; ++t) progress->increment();
                    return true;
                });
        }
        // A failure recorded by the fetcher is only logged. The file is still committed, and the
        // return value tells whether that worked, not whether the cache could be read in full.
        if (reader.get_fetcher().has_failed()) CORE_LOG(2, reader.get_fetcher().get_failure_message(file));
        return tile_cache_output::commit_file(temporary, file);
    } catch (const Iex::BaseExc& e) {
        CORE_LOG(1, "Channels::write_exr_scanline: OpenEXR exception: '" << e.what() << "'\n");
    } catch (const std::exception& e) {
        CORE_LOG(1, "Channels::write_exr_scanline: '" << e.what() << "'\n");
    }
    // Both handlers end up here. Unwinding has already destroyed the output file by then, so it is
    // closed before the temporary is discarded.
    tile_cache_output::discard_file(temporary);
    return false;
}

// Writes each enabled layer as one part of a single file. Part p is layer parts[p], in the order
// of m_layers; query_file pairs parts with enabled layers in that same order, so the two must stay
// in step.
bool ChannelsImage::write_exr_scanline_multipart(const ImageCacheCanvas& canvas, const CoreString& file,
                                                 CryptomatteImage* crypto, AppProgressBar* progress)
{
    CoreString temporary;
    try {
        std::vector<unsigned int> parts;
        for (unsigned int l = 0; l < m_layers.get_count(); ++l)
            if (m_layers[l].enabled) parts.push_back(l);
        std::vector<uint32_t> sizes;
        for (unsigned int c = 0; c < m_channel_names.get_count(); ++c)
            sizes.push_back(m_output_pod_nbytes[c] == 2 ? 2u : 4u);
        // The reader covers the image's channels from 0, disabled ones included, so an overall
        // channel index is also the plane index and needs no offset.
        ChannelTileRowReader reader(*this, canvas, 0, get_channel_count(), sizes);
        if (!reader.init_blocks(BLOCK_BYTES, 2)) {
            CORE_LOG(1, "Channels::write_exr_scanline_multipart: cannot hold a row of '" << file << "'.\n");
            return false;
        }
        const ImageCacheMetadata metadata = tile_cache_output::get_output_metadata(canvas, m_comment);
        std::vector<Imf::Header> headers;
        for (const unsigned int& l : parts) {
            const Layer& layer = m_layers[l];
            Imf::Header header = tile_cache_output::make_exr_header(canvas, get_compression_method(), m_compression_error);
            if (crypto) {
                tile_cache_output::MetaDataSetterEXR setter(&header);
                crypto->set_metadata(setter);
            }
            tile_cache_output::copy_metadata_to_exr_header(metadata, header);
            // OpenEXR tells the parts of a file apart by name, so enabled layers need distinct
            // names.
            header.setName(layer.name.get_data());
            for (unsigned int c = 0; c < layer.channel_names.get_count(); ++c) {
                const uint32_t size = sizes[unsigned(layer.first_channel) + c];
                header.channels().insert(layer.channel_names[c].get_data(),
                                         Imf::Channel(size == 2 ? Imf::HALF : Imf::FLOAT, 1, 1, false));
            }
            headers.push_back(header);
        }
        CORE_LOG(3, "Writing multi-part image '" << file << "'\n");
        if (!tile_cache_output::begin_file(file, temporary)) return false;
        {
            // With false for the shared attributes OpenEXR throws when the headers disagree on
            // values such as the display window or the pixel aspect ratio. The headers therefore
            // have to be built alike, here from one canvas and one set of metadata.
            Imf::MultiPartOutputFile out(temporary.get_data(), headers.data(), int(headers.size()), false,
                                         Imf::globalThreadCount());
            const RUzuzVec4<int>& data = canvas.get_data_region();
            const int chunks = int(canvas.get_tile_count_y());
            begin_progress(progress, canvas);
            int i = 0;
            // One frame buffer per part, because short names repeat between layers: the R of two
            // layers must point at two different planes.
            std::vector<Imf::FrameBuffer> frames(parts.size());
            for_each_block(
                canvas, reader.get_block_tile_rows(), reader.get_slot_count(),
                [&reader](const int& ty, const int& n, const int& slot) { return reader.read_tile_rows(ty, n, slot); },
                [&](const int& ty, const int& n, const int& rows, const int& slot) {
                    for (int t = ty; t < ty + n; ++t) log_chunk(++i, chunks, reader.get_tile_row_rows(t));
                    if (rows > 0) {
                        const int64_t y = chunk_first_row(canvas, ty);
                        for (size_t p = 0; p < parts.size(); ++p) {
                            const Layer& layer = m_layers[parts[p]];
                            Imf::FrameBuffer& frame = frames[p];
                            for (unsigned int c = 0; c < layer.channel_names.get_count(); ++c) {
                                const int channel = layer.first_channel + int(c);
                                frame.insert(layer.channel_names[c].get_data(),
                                             slice_for(reader.get_plane(channel, slot), reader.get_size(channel), data.z,
                                                       data.x, y));
                            }
                            // The part object is a light handle that can be made anew for each
                            // block; the position of the next scanline is kept by the multi-part
                            // file itself.
                            Imf::OutputPart part(out, int(p));
                            part.setFrameBuffer(frame);
                            part.writePixels(rows);
                        }
                    }
                    if (progress)
                        for (int t = 0; t < n; ++t) progress->increment();
                    return true;
                });
        }
        if (reader.get_fetcher().has_failed()) CORE_LOG(2, reader.get_fetcher().get_failure_message(file));
        return tile_cache_output::commit_file(temporary, file);
    } catch (const Iex::BaseExc& e) {
        CORE_LOG(1, "Channels::write_exr_scanline_multipart: OpenEXR exception: '" << e.what() << "'\n");
    } catch (const std::exception& e) {
        CORE_LOG(1, "Channels::write_exr_scanline_multipart: '" << e.what() << "'\n");
    }
    tile_cache_output::discard_file(temporary);
    return false;
}

// Writes up to four channels as interleaved RGBA through OpenImageIO. The planes are read as
// float, padded, interleaved and colour converted in the read step, and OpenImageIO converts the
// floats to the file's pixel type in the write step.
bool ChannelsImage::write_oiio(const ImageCacheCanvas& canvas, const CoreString& file, const int& first, const int& count,
                               const CoreString& color_space, AppProgressBar* progress)
{
    CORE_LOG(3, "Writing image '" << file << "'\n");
    if (first < 0 || count < 0 || unsigned(first + count) > m_channel_names.get_count()) return false;
    const RUzuzVec4<int>& data = canvas.get_data_region();
    // The pixel type follows the format's bytes per channel ("Png (16bit)"
    // is 16-bit like "Tiff (16bit)").
    OIIO::TypeDesc type = OIIO::TypeDesc::FLOAT;
    switch (ImageIOFileFormat::get_bytes_per_channel(m_file_format)) {
        case 1: type = OIIO::TypeDesc::UINT8; break;
        case 2: type = OIIO::TypeDesc::UINT16; break;
        default: break;
    }
    // The origin stays at 0, 0, so the region's offset is not kept. That is why rows are counted
    // from data.y below and why query_file compares only width and height for these formats.
    OIIO::ImageSpec format(data.z, data.w, 4, type);
    format.attribute("PixelAspectRatio", canvas.get_pixel_aspect_ratio());
    format.attribute("ColorSpace", color_space.get_data());
    const ImageCacheMetadata metadata = tile_cache_output::get_output_metadata(canvas, m_comment);
    for (auto it = metadata.get_table().begin(); it != metadata.get_table().end(); ++it) {
        const CoreString& name = it.get_key();
        // Format controls ("oiio:...", "png:...") and what is set above stay the writer's.
        if (name.is_empty() || name.find(':') != CoreString::npos || name == "PixelAspectRatio" || name == "ColorSpace" ||
            name.compare_no_case("compression") == 0)
            continue;
        const ImageCacheSetting& setting = it.get_value();
        switch (setting.get_type()) {
            case ImageCacheSetting::TYPE_STRING: {
                CoreString text;
                setting.get_value(text);
                format.attribute(name.get_data(), text.get_data());
                break;
            }
            case ImageCacheSetting::TYPE_INT: {
                int value = 0;
                setting.get_value(value);
                format.attribute(name.get_data(), value);
                break;
            }
            case ImageCacheSetting::TYPE_FLOAT:
            case ImageCacheSetting::TYPE_DOUBLE: {
                double value = 0.0;
                setting.get_value(value);
                format.attribute(name.get_data(), float(value));
                break;
            }
            case ImageCacheSetting::TYPE_FLOAT_ARRAY:
                // A float array is passed on only as a 4x4 matrix, so it needs 16 elements of 4
                // bytes and a non-null block; other arrays are left out without a message.
                if (setting.get_element_count() == 16 && setting.get_type_size() == 4 && setting.get_block())
                    format.attribute(name.get_data(), OIIO::TypeDesc(OIIO::TypeDesc::FLOAT, OIIO::TypeDesc::MATRIX44),
                                   setting.get_block());
                break;
            default: break;
        }
    }
    // Missing channels are filled from pad: three channels get an alpha of 1, and a single channel
    // v becomes (v, 0, 0, 1).
    const int used = std::min(count, 4);
    if (count > 4) {
        CoreString others;
        for (int c = first + 4; c < first + count; ++c) {
            if (!others.is_empty()) others += ", ";
            others += "'";
            others += m_channel_names[unsigned(c)];
            others += "'";
        }
        CORE_LOG(2, "Channels: '" << file << "' holds four channels a pixel: " << others << " are not written.\n");
    }
    // The planes are requested as 4-byte floats whatever m_output_pod_nbytes says, because
    // interleaving and colour conversion work on floats.
    std::vector<uint32_t> sizes(size_t(used), 4u);
    ChannelTileRowReader reader(*this, canvas, first, used, sizes);
    // The interleaved pixels of a block, one buffer per slot.
    std::vector<float> buffers[2];
    // The planes get half the budget, since the interleaved copy needs memory as well: with four
    // channels both take 16 bytes a pixel.
    bool held = reader.init_blocks(BLOCK_BYTES / 2, 2);
    try {
        // A block cannot hold more rows than the image. With tiles of 64 and blocks of 16 tile
        // rows, an image 540 high needs buffers of 540 rows, not 1024.
        const int64_t rows = std::min<int64_t>(int64_t(canvas.get_tile_size()) * reader.get_block_tile_rows(), data.w);
        for (int s = 0; held && s < reader.get_slot_count(); ++s) buffers[s].resize(size_t(data.z) * size_t(rows) * 4);
    } catch (const std::exception&) {
        held = false;
    }
    if (!held) {
        CORE_LOG(1, "Channels::write_oiio: cannot hold a row of '" << file << "'.\n");
        return false;
    }
    CoreString temporary;
    if (!tile_cache_output::begin_file(file, temporary)) return false;
    const std::string path(temporary.get_data(), temporary.get_length());
    // OpenImageIO chooses the writer by the extension of the path it is given, which is the
    // temporary one here.
    auto out = OIIO::ImageOutput::create(path);
    if (!out || !out->open(path, format, OIIO::ImageOutput::Create)) {
        const std::string error = out ? out->geterror() : OIIO::geterror();
        CORE_LOG(1, "Failed to open file (" << error.c_str() << ")\n");
        out.reset();
        tile_cache_output::discard_file(temporary);
        return false;
    }
    ColorIOConverter converter;
    const bool convert = converter.configure("linear", color_space);
    static const float pad[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    begin_progress(progress, canvas);
    bool ok = true;
    for_each_block(
        canvas, reader.get_block_tile_rows(), reader.get_slot_count(),
        [&](const int& ty, const int& n, const int& slot) {
            const int rows = reader.read_tile_rows(ty, n, slot);
            // A negative row count is raised to 0 before the conversion to size_t, where it would
            // turn into a huge number.
            const size_t pixels = size_t(data.z) * size_t(std::max(rows, 0));
            float* buffer = buffers[slot].data();
            for (size_t p = 0; p < pixels; ++p) {
                float* pixel = buffer + 4 * p;
                for (int c = 0; c < 4; ++c) {
                    // The planes are byte buffers, so the step is 4 * p bytes and the float is
                    // copied with memcpy.
                    if (c < used) std::memcpy(pixel + c, reader.get_plane(c, slot) + 4 * p, 4);
                    else pixel[c] = pad[c];
                }
            }
            // The conversion runs after padding, so it sees complete RGBA pixels. As part of the
            // read step it runs on the helper thread while the previous block is written.
            if (convert && rows > 0) converter.convert_buffer(buffer, unsigned(data.z), unsigned(rows), 4);
            return rows;
        },
        [&](const int& ty, const int& n, const int& rows, const int& slot) {
            if (rows <= 0) return true;
            // Turns the absolute row into one counted from the top of the file: with data.y = 10
            // and tiles of 64, tile row 1 starts at 64 - 10 = 54.
            const int y = int(chunk_first_row(canvas, ty) - data.y);
            ok = out->write_scanlines(y, y + rows, 0, OIIO::TypeDesc::FLOAT, buffers[slot].data());
            if (ok && progress)
                for (int t = ty; t < ty + n; ++t)
                    if (reader.get_tile_row_rows(t) > 0) progress->increment();
            // The result is also kept in the outer ok, because for_each_block stops on false but
            // does not report it.
            return ok;
        });
    if (!ok) CORE_LOG(1, "Failed to write file (" << out->geterror().c_str() << ")\n");
    // close() comes first in the expression, so the file is closed after a failed write too, and
    // an error while closing counts as a failed write.
    ok = out->close() && ok;
    out.reset();
    if (!ok) {
        tile_cache_output::discard_file(temporary);
        return false;
    }
    if (reader.get_fetcher().has_failed()) CORE_LOG(2, reader.get_fetcher().get_failure_message(file));
    return tile_cache_output::commit_file(temporary, file);
}

// ---------------------------------------------------------------------------
// Checking existing targets

void ChannelsImage::query_target(ImageCacheTarget& target)
{
    create_layers();
    init_target();
    const CoreVector<TargetFile> files = collect_target_files();
    if (!files.get_count()) {
        target.set_name(CoreString());
        target.set_status(ImageCacheTarget::TARGET_UNDEFINED, CoreString(), 0);
        return;
    }
    // The search starts as complete under the first file's name. Only a strictly lower status
    // replaces it, so among equal results the earliest file is reported.
    target.set_name(files[0].name);
    target.set_status(ImageCacheTarget::TARGET_COMPLETE, CoreString(), 0);
    const ImageCacheCanvas* canvas = get_canvas();
    if (!canvas) {
        target.set_status(ImageCacheTarget::TARGET_MISMATCH, "no canvas", 0);
        return;
    }
    // Every file is checked; the worst status (the lowest) decides, with
    // the name and error of the file that gave it.
    // As written: one file for every layer, or one file per layer.
    const bool single_file = count_target_files() <= 1;
    for (const TargetFile& file : files) {
        ImageCacheTarget own;
        own.set_name(file.name);
        own.set_status(ImageCacheTarget::TARGET_COMPLETE, CoreString(), 0);
        query_file(*canvas, file, single_file, own);
        if (own.get_status() < target.get_status()) target = own;
        // A missing file or a lower status settles the outcome, so the remaining files are not
        // opened.
        if (target.get_status() <= ImageCacheTarget::TARGET_MISSING) break;
    }
}

// Runs from cheap to costly checks: existence, image windows, then for EXR the parts, their chunks
// and their channels. The first objection sets the status and returns; target arrives as complete
// and stays so when nothing objects.
void ChannelsImage::query_file(const ImageCacheCanvas& canvas, const TargetFile& file, const bool& single_file,
                               ImageCacheTarget& target) const
{
    const CoreString& name = file.name;
    OIIO::ImageSpec configuration;
    if (ends_with_any(name, {".tif", ".tiff", ".tga"})) configuration.attribute("oiio:UnassociatedAlpha", 1);
    if (!SysFilesystem::file_exists(name)) {
        target.set_status(ImageCacheTarget::TARGET_MISSING, CoreString(), 0);
        return;
    }
    // A device or a FIFO is never opened: reading one could block or never end.
    if (!SysFilesystem::is_regular_file(name)) {
        target.set_status(ImageCacheTarget::TARGET_OPEN_FAILED, "not a regular file", 0);
        return;
    }
    const std::string path(name.get_data(), name.get_length());
    {
        // The scope ends this reader before OpenEXR opens the same file. The spec is a reference
        // into the reader, so the comparison has to stay inside.
        auto input = OIIO::ImageInput::open(path, &configuration);
        if (!input) {
            target.set_status(ImageCacheTarget::TARGET_OPEN_FAILED, CoreString(OIIO::geterror().c_str()), 0);
            return;
        }
        const OIIO::ImageSpec& format = input->spec();
        const RUzuzVec4<int>& data = canvas.get_data_region();
        const RUzuzVec4<int>& display = canvas.get_display_region();
        // The other formats keep no windows: they are written and checked
        // as the data region's size alone.
        const bool windows = !is_target_exr() ? format.width == data.z && format.height == data.w
                                              : format.x == data.x && format.y == data.y && format.width == data.z &&
                                                    format.height == data.w && format.full_x == display.x &&
                                                    format.full_y == display.y && format.full_width == display.z &&
                                                    format.full_height == display.w;
        input->close();
        if (!windows) {
            target.set_status(ImageCacheTarget::TARGET_MISMATCH, "unexpected canvas region", 0);
            return;
        }
    }
    // For the other formats a matching size is all that is asked; their channels and pixel data
    // are not examined.
    if (!is_target_exr()) return;
    try {
        // The last argument lets OpenEXR rebuild a damaged chunk table instead of failing at once;
        // partComplete below then tells whether the stored table was whole.
        Imf::MultiPartInputFile input(name.get_data(), Imf::globalThreadCount(), true);
        const int parts = input.parts();
        unsigned int enabled = 0;
        for (const Layer& layer : m_layers) enabled += layer.enabled ? 1u : 0u;
        if (parts <= 0) {
            target.set_status(ImageCacheTarget::TARGET_CORRUPT, "openexr reports file has no content", 0);
            return;
        }
        const bool multipart = single_file && m_is_exr_multipart;
        if (multipart && unsigned(parts) != enabled) {
            target.set_status(ImageCacheTarget::TARGET_MISMATCH, "openexr: unexpected part count, expecting multi-part file",
                              0);
            return;
        }
        if (!multipart && parts != 1) {
            target.set_status(ImageCacheTarget::TARGET_MISMATCH, "openexr: unexpected part count, expecting single-part file",
                              0);
            return;
        }
        for (int p = 0; p < parts; ++p) {
            if (!input.partComplete(p) || !last_scanline_reads(input, p)) {
                target.set_status(ImageCacheTarget::TARGET_CORRUPT, "openexr reports file is incomplete", 0);
                return;
            }
        }
        // The layers of this file: all enabled ones for a single file, the
        // file's run otherwise (split files hold their layer's short names).
        std::vector<unsigned int> layers;
        for (unsigned int l = 0; l < m_layers.get_count(); ++l) {
            if (!m_layers[l].enabled) continue;
            // In the split case the starting layer and the shared name together pick out the run
            // that collect_target_files recorded for this file.
            if (single_file || (l >= file.first_layer && m_layers[l].file_name == name)) layers.push_back(l);
        }
        // A multi-part file holds each layer in its part under short names,
        // however many layers are enabled.
        const bool per_part = multipart;
        for (size_t i = 0; i < layers.size(); ++i) {
            const Layer& layer = m_layers[layers[i]];
            // The i-th enabled layer lies in part i; in a single-part file part 0 holds the
            // channels of all of them.
            const Imf::ChannelList& list = input.header(per_part ? int(i) : 0).channels();
            for (unsigned int c = 0; c < layer.channel_names.get_count(); ++c) {
                const unsigned int channel = unsigned(layer.first_channel) + c;
                // Mirrors the naming in write_target: full channel names in a single-part file
                // shared by the layers, short names in multi-part and split files. Extra channels
                // in the file go unnoticed, because only the expected ones are looked up.
                const CoreString& lookup = single_file && !per_part ? m_channel_names[channel] : layer.channel_names[c];
                const Imf::Channel* found = list.findChannel(lookup.get_data());
                if (!found) {
                    CoreString error("channel '");
                    error += lookup;
                    error += "' missing";
                    target.set_status(ImageCacheTarget::TARGET_MISMATCH, error, 0);
                    return;
                }
                // Everything but half counts as 4 bytes, so an integer channel passes where a
                // float one is expected.
                const uint32_t size = found->type == Imf::HALF ? 2u : 4u;
                if (size != m_output_pod_nbytes[channel]) {
                    CoreString error(lookup);
                    error += " unexpected pod size";
                    target.set_status(ImageCacheTarget::TARGET_MISMATCH, error, 0);
                    return;
                }
            }
        }
        // Read from the first part alone. A positive value makes the target incomplete and is
        // handed on as the number of remaining pixels; without the attribute the file stays
        // complete.
        const Imf::IntAttribute* remaining = input.header(0).findTypedAttribute<Imf::IntAttribute>("qd_nremaining_pixels");
        if (remaining && remaining->value() > 0)
            target.set_status(ImageCacheTarget::TARGET_INCOMPLETE, CoreString(), remaining->value());
    } catch (const Iex::BaseExc& e) {
        // A file that OpenEXR refuses to open or parse ends up here as a mismatch, not as corrupt.
        target.set_status(ImageCacheTarget::TARGET_MISMATCH, CoreString(e.what()), 0);
    } catch (const std::exception& e) {
        target.set_status(ImageCacheTarget::TARGET_MISMATCH, CoreString(e.what()), 0);
    }
}

// ---------------------------------------------------------------------------
// Copying into a layer's image

bool ChannelsImage::write_to(OfObject* layer)
{
    const ModuleObject* module = layer ? layer->get_module() : nullptr;
    // The class test is what makes the static_cast below valid.
    if (!module || !module->is_kindof(ModuleLayer3d::class_info())) return false;
    ImageCanvas* destination = static_cast<const ModuleLayer3d*>(module)->peek_source_image(4);
    ImageMap* map = destination ? destination->get_image() : nullptr;
    const ImageCacheCanvas* canvas = get_canvas();
    if (!map || !canvas || !destination->get_data_windows().get_count() || !destination->get_data_windows()[0]) return false;
    RUzuzVec4<int> window = *destination->get_data_windows()[0];
    const RUzuzVec4<int>& data = canvas->get_data_region();
    // The buffer is the cache's data region: a window of another size would
    // be read past its end.
    if (window.z != data.z || window.w != data.w) {
        CORE_LOG(2, "Channels: the destination's data window [" << window.z << " x " << window.w
                                                                 << "] differs from the cache's [" << data.z << " x "
                                                                 << data.w << "].\n");
        return false;
    }
    ChannelCanvasReader reader(*this, *canvas);
    if (!reader.init()) return false;
    bool ok = true;
    // The smaller count limits the cache channels that are tried: with 4 channels in the map and 7
    // in the cache, only the first 4 are looked for.
    const unsigned int channels = std::min(map->get_channel_count(), m_channel_names.get_count());
    for (unsigned int i = 0; i < channels; ++i) {
        const CoreString wanted = m_channel_names[i].get_lower_case();
        ImageMapChannel* target = nullptr;
        for (unsigned int d = 0; d < map->get_channel_count() && !target; ++d) {
            ImageMapChannel* channel = map->get_channels()[d];
            // Channels are paired by name without regard to case, not by position; the first match
            // wins and empty entries are passed over.
            if (channel && channel->get_name().get_lower_case() == wanted) target = channel;
        }
        if (!target) {
            CORE_LOG(2, "Failed to find channel('" << m_channel_names[i] << "') in destination.");
            // A channel without a counterpart makes the result false, but the others are still
            // copied, so the layer may have changed even when this returns false.
            ok = false;
            continue;
        }
        // The reader has one buffer that the next call overwrites, so a channel must be copied
        // into the map before the next one is read.
        reader.read_channel(int(i));
        target->fill_tiles(reader.get_buffer(), window, true);
    }
    if (reader.get_fetcher().has_failed()) CORE_LOG(2, reader.get_fetcher().get_failure_message(get_name()));
    return ok;
}
