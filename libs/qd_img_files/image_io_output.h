#pragma once
// ImageIOOutput: one image file being written: its name, path, channels and
// open writer (an OpenImageIO image output, or an OpenEXR scanline or tiled
// file with its header). The pixels go to a temporary file beside the
// target, renamed over it when a successful close completes the file, so a
// failed or interrupted save leaves the previous file as it was.
// ImageIOOutputs: the ordered, owned outputs of one save. One thread uses
// an output at a time; neither is copyable.

#include <memory>
#include <vector>

#include <OpenEXR/ImfForward.h>
#include <OpenImageIO/oiioversion.h>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_img_files/image_io.h"
#include "qd_img_files/image_save_options.h"
#include "qd_math/ruzuz_vec.h"

class AppBase;
class AppProgressBar;
class ImageEvalContext;
class ImageMap;
class ImageMapChannel;
class OfApp;

OIIO_NAMESPACE_BEGIN
class ImageOutput;
OIIO_NAMESPACE_END

class ImageIOOutput {
public:
    enum WriteType : int { WRITE_TYPE_OIIO = 0, WRITE_TYPE_EXR = 1 };
    enum WriteMode : int { WRITE_MODE_SCANLINE = 0, WRITE_MODE_TILED = 1 };

    ImageIOOutput(const ImageMap* map, const CoreString& name, const CoreString& filename, AppBase* app);
    ~ImageIOOutput();
    ImageIOOutput(const ImageIOOutput&) = delete;
    ImageIOOutput& operator=(const ImageIOOutput&) = delete;

    // Windows are x, y, width, height.
    bool open(OfApp* app, const ImageSaveOptions& options, const RUzuzVec4<int>& data_window,
              const RUzuzVec4<int>& display_window, int tile_size);
    ImageIO::SavingStatus write(ImageEvalContext& ctx, AppProgressBar* bar);
    // The part of region inside the file; nothing outside it is a success.
    ImageIO::SavingStatus write_region(ImageEvalContext& ctx, const RUzuzVec4<int>& region, AppProgressBar* bar);
    // Completes the file; only a file whose writes all succeeded replaces the target.
    void close();

    AppBase* get_app() const { return m_app; }
    const CoreString& get_name() const { return m_name; }
    const CoreString& get_filename() const { return m_filename; }
    CoreVector<ImageMapChannel*>& get_channels() { return m_channels; }
    const CoreVector<ImageMapChannel*>& get_channels() const { return m_channels; }
    unsigned int get_channel_count() const { return m_channels.get_count(); }
    Imf::Header* get_header_exr() const { return m_header.get(); }
    // -1 while closed.
    int get_write_type() const { return m_write_type; }
    // -1 until the first open.
    int get_write_mode() const { return m_write_mode; }
    void set_image_map(const ImageMap* map) { m_image_map = map; }
    // The path between single quotes.
    CoreString get_description() const;

private:
    bool open_exr(std::unique_ptr<Imf::Header> header);
    bool make_temporary_file();
    ImageIO::SavingStatus finish_write(const bool& ok);
    // Removes the temporary file, if any.
    void discard_temporary_file();

    AppBase* m_app;
    CoreString m_name;
    CoreString m_filename;
    CoreVector<ImageMapChannel*> m_channels;
    std::unique_ptr<OIIO::ImageOutput> m_oiio;
    std::unique_ptr<Imf::OutputFile> m_exr_scanline;
    std::unique_ptr<Imf::TiledOutputFile> m_exr_tiled;
    std::unique_ptr<Imf::Header> m_header;
    CoreString m_color_space;
    int m_write_mode = -1;
    int m_write_type = -1;
    int m_tile_size = 0;
    const ImageMap* m_image_map;
    // Where the pixels go until a successful close; empty when none.
    CoreString m_temporary;
    bool m_failed = false;
};

class ImageIOOutputs {
public:
    ImageIOOutputs() = default;
    ImageIOOutputs(const ImageIOOutputs&) = delete;
    ImageIOOutputs& operator=(const ImageIOOutputs&) = delete;

    // Takes ownership.
    void add_new(ImageIOOutput* output);
    unsigned int get_count() const { return static_cast<unsigned int>(m_outputs.size()); }
    ImageIOOutput& operator[](const unsigned int& i) { return *m_outputs[i]; }
    bool is_valid() const { return !m_outputs.empty(); }
    // Every output in order without a progress bar; the first failure ends it.
    ImageIO::SavingStatus write_region(ImageEvalContext& ctx, const RUzuzVec4<int>& region);

private:
    std::vector<std::unique_ptr<ImageIOOutput>> m_outputs;
};
