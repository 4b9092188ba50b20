/*
 * Keeps one PlateImage for each resolved file path and hands out pointers to it, while also
 * recording the path texts as callers wrote them. Asking for a plate only registers it; its pixels
 * are read by PlateImage::load() as four floats a pixel in the default colour space. The pixels go
 * again when the last requester is removed, but the plate object stays until the manager is
 * cleared. One lock covers both lists, and events are raised after it is released.
 */
#include "qd_img_files/plate_image_manager.h"

#include <OpenImageIO/imageio.h>

#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_color/color_io.h"
#include "qd_color/color_io_converter.h"
#include "qd_img_files/image_io.h"
#include "qd_img_files/image_io_load.h"
#include "qd_of/of_app.h"
#include "qd_of/of_expression.h"
#include "qd_system/sys_filesystem.h"
#include "qd_system/sys_statistic.h"

const char* const PlateImageManager::s_event_path_added = "EVT_ID_PLATE_IMAGE_MANAGER_PATH_ADDED";
const char* const PlateImageManager::s_event_paths_cleared = "EVT_ID_PLATE_IMAGE_MANAGER_PATHS_CLEARED";
std::unique_ptr<PlateImageManager> PlateImageManager::s_instance;

namespace {


// Progress bars are optional; the loader passes its pointer here without testing it.
void set_progress(AppProgressBar* progress, const float& value)
{
    if (progress) progress->set_value(value);
}

}  // namespace

// ---- PlateImage ----------------------------------------------------------------------------

PlateImage::PlateImage(const CoreString& path) : m_file_path(path) {}

// Written out because atomics cannot be copied by default. The copy takes over the loaded flag and
// the requester count along with the pixels.
PlateImage::PlateImage(const PlateImage& other)
    : m_file_path(other.m_file_path), m_width(other.m_width), m_height(other.m_height),
      m_loaded(other.m_loaded.load(std::memory_order_acquire)), m_pixels(other.m_pixels),
      m_requester_count(other.m_requester_count.load(std::memory_order_acquire))
{
}

PlateImage& PlateImage::operator=(const PlateImage& other)
{
    if (this != &other) {
        m_file_path = other.m_file_path;
        m_width = other.m_width;
        m_height = other.m_height;
        m_loaded.store(other.m_loaded.load(std::memory_order_acquire), std::memory_order_release);
        m_pixels = other.m_pixels;
        m_requester_count.store(other.m_requester_count.load(std::memory_order_acquire), std::memory_order_release);
    }
    return *this;
}

PlateImage::~PlateImage()
{
    m_requester_count.store(0, std::memory_order_release);
    clear_data();
}

// Returns the plate to its unloaded state. The path stays, so a later load() can read the file
// again.
void PlateImage::clear_data()
{
    m_pixels.clear();
    m_width = m_height = 0;
    m_loaded.store(0, std::memory_order_release);
}

unsigned long long PlateImage::get_memory_size() const
{
    // The pixels count four bytes a float, multiplied in 64 bits: a loaded 1920 x 1080 plate has
    // 8294400 floats, or 33177600 bytes, on top of the two object sizes.
    return sizeof(PlateImage) + sizeof(CoreArray<float>) + 4ull * m_pixels.get_count();
}

// Lowers the count without a lock and never below zero. Of several threads calling at once, just
// the one that takes it from 1 to 0 drops the pixels.
void PlateImage::remove_requester()
{
    uint32_t count = m_requester_count.load(std::memory_order_acquire);
    do {
        // An extra call without a requester does nothing; subtracting would wrap round to a huge
        // count. When the exchange fails, count is refreshed with the current value and tested
        // here again.
        if (count == 0) return;
    } while (!m_requester_count.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel));
    // count still holds the value before the subtraction, so 1 means that the last requester has
    // gone.
    if (count == 1 && is_loaded()) clear_data();
}

// Reads the header, checks channels and size, reads the pixels, then converts them in place. Each
// failure ends with the flag at 0 and false returned, and an empty path fails without a message.
bool PlateImage::load(AppProgressBar* progress)
{
    set_progress(progress, 0.0f);
    // A loaded plate stays loaded.
    if (is_loaded()) return true;
    bool result = false;
    if (!m_file_path.is_empty()) {
        std::unique_ptr<OIIO::ImageInput> input;
        OIIO::ImageSpec spec;
        if (ImageIOLoad::load_header(m_file_path, input, spec)) {
            if (spec.nchannels < 3) {
                CORE_LOG_WARNING("Plate image '" << m_file_path
                                                 << "' was not loaded : expecting an image with 3 or more channels but got "
                                                 << spec.nchannels << " channel(s).\n");
            } else if (spec.width > 0 && spec.height > 0 &&
                       uint64_t(spec.width) * uint64_t(spec.height) * 4u <= 0xFFFFFFFFull) {
                set_progress(progress, 0.3f);
                m_width = spec.width;
                m_height = spec.height;
                // The size test above keeps this count within 32 bits: 16384 x 16384 x 4 =
                // 1073741824 fits, while 40000 x 30000 x 4 = 4800000000 is refused. It also keeps
                // the number of pixels within an int for the loop below.
                m_pixels.set_count(static_cast<unsigned int>(uint64_t(m_width) * m_height * 4u));
                m_pixels.fill(0.0f);
                // At most the first four channels are read; further ones in the file are ignored.
                const int channels = spec.nchannels >= 4 ? 4 : 3;
                // Rows are numbered from the data window's origin: with y = 100 and a height of 50
                // they run from 100 up to, but not including, 150. The pixel stride of 16 bytes is
                // four floats even when three channels are read, which leaves room for alpha. The
                // row stride is computed in the wider type.
                const bool read = input->read_scanlines(0, 0, spec.y, spec.y + spec.height, 0, 0, channels,
                                                        OIIO::TypeDesc::FLOAT, m_pixels.get_data(), 16,
                                                        OIIO::stride_t(16) * m_width);
                set_progress(progress, 0.7f);
                if (read) {
                    // The file gave no alpha and the fill left 0 there, so the plate is made
                    // opaque.
                    if (channels == 3)
                        for (int p = 0; p < get_pixel_count(); ++p) m_pixels[unsigned(p) * 4u + 3u] = 1.0f;
                    ColorIOConverter converter;
                    // From the colour space found for this file to the application's default one,
                    // so that users of the pixels need not know the file's.
                    converter.configure(ImageIO::get_color_space_from_file(m_file_path),
                                        ColorIO::get_default_color_space_name());
                    converter.convert_buffer(m_pixels.get_data(), unsigned(m_width), unsigned(m_height), 4);
                    set_progress(progress, 0.9f);
                    result = true;
                } else {
                    // Part of the rows may have arrived; dropping everything leaves no sizes or
                    // pixels behind for a plate that is not loaded.
                    clear_data();
                }
            } else {
                CORE_LOG_WARNING("Plate image '" << m_file_path << "' was not loaded : its size " << spec.width << " x "
                                                 << spec.height << " is out of range.\n");
            }
            // Reached on each path where the header was opened, also when the channels or the size
            // were refused.
            input->close();
        }
    }
    // Stored last, with release order, so a thread that reads the flag as 1 with acquire order
    // also sees the sizes and the converted pixels.
    m_loaded.store(result ? 1 : 0, std::memory_order_release);
    return result;
}

// ---- PlateImageManager -------------------------------------------------------------------------

void PlateImageManager::create(OfApp& application) { s_instance = std::make_unique<PlateImageManager>(application); }

void PlateImageManager::destroy() { s_instance.reset(); }

PlateImageManager::PlateImageManager(OfApp& application) : m_app(application) {}

// Silent, so that no listener is called with a manager that is being destroyed.
PlateImageManager::~PlateImageManager() { clear(CLEAR_MODE_SILENT); }

// Evaluates the path as an expression, makes it a full path and normalises its form. The result is
// the key plates are compared by, so different spellings of one file can meet in one plate.
CoreString PlateImageManager::resolve_path(const CoreString& path) const
{
    CoreString full = SysFilesystem::get_full_file_path(OfExpression::compute_path(path, m_app.get_factory()));
    SysFilesystem::format_path(full);
    return full;
}

// Takes no lock itself: the caller holds m_lock, as get_or_create_plate_image() does.
int PlateImageManager::get_plate_image_index(const CoreString& full_path) const
{
    for (size_t i = 0; i < m_plate_images.size(); ++i)
        if (m_plate_images[i] && m_plate_images[i]->get_file_path() == full_path) return static_cast<int>(i);
    return kInvalidIndex;
}

// Returns null for an empty path or a missing file. Otherwise the plate belongs to the manager and
// the pointer holds until clear(); growing the list does not move it, since the list stores
// pointers.
PlateImage* PlateImageManager::get_or_create_plate_image(const CoreString& path)
{
    if (path.is_empty()) return nullptr;
    const CoreString full = resolve_path(path);
    if (!SysFilesystem::file_exists(full)) {
        CORE_LOG_WARNING("Failed to add plate image '" << path << "' : path does not exist or is not a file.\n");
        return nullptr;
    }
    PlateImage* plate = nullptr;
    bool added = false;
    {
        SysThreadLockGuard<SysThreadLock> hold(m_lock, SysThreadLockBase::DURATION_MEDIUM);
        // The text is recorded as given, the plate by its full path. A relative and an absolute
        // spelling of one file therefore make two paths but one plate.
        if (!m_paths.exists(path)) {
            m_paths.add(path);
            added = true;
        }
        const int index = get_plate_image_index(full);
        if (index == kInvalidIndex) {
            m_plate_images.push_back(std::make_unique<PlateImage>(full));
            plate = m_plate_images.back().get();
        } else {
            plate = m_plate_images[size_t(index)].get();
        }
    }
    // Raised once for each new path text, even if its plate already existed, and outside the lock
    // so that a listener may call the manager back.
    if (added) raise_event(EventInfo(CoreString(s_event_path_added), plate));
    return plate;
}

// The position of the text as it was added, not of a plate: a second spelling of the first file
// has path index 1 while its plate is at 0.
int PlateImageManager::get_path_index(const CoreString& path) const
{
    SysThreadLockGuard<SysThreadLock> hold(m_lock, SysThreadLockBase::DURATION_MEDIUM);
    const unsigned int index = m_paths.find(path);
    return index == CoreBasicString::npos ? kInvalidIndex : static_cast<int>(index);
}

CoreArray<CoreString> PlateImageManager::get_paths()
{
    // The copy is made under the lock, so the caller can walk it while other threads add paths.
    SysThreadLockGuard<SysThreadLock> hold(m_lock, SysThreadLockBase::DURATION_MEDIUM);
    CoreArray<CoreString> paths;
    paths.copy_from(m_paths);
    return paths;
}

// Destroys the plates whatever their requester counts, so pointers handed out before must no
// longer be used. The event is raised after the lock is released, and only if there was a plate to
// drop.
void PlateImageManager::clear(ClearMode mode)
{
    bool had_plates = false;
    {
        SysThreadLockGuard<SysThreadLock> hold(m_lock, SysThreadLockBase::DURATION_MEDIUM);
        had_plates = !m_plate_images.empty();
        m_plate_images.clear();
        m_paths.clear();
    }
    if (had_plates && mode == CLEAR_MODE_NOTIFY) raise_event(CoreString(s_event_paths_cleared));
}

unsigned long long PlateImageManager::get_memory_size() const
{
    SysThreadLockGuard<SysThreadLock> hold(m_lock, SysThreadLockBase::DURATION_MEDIUM);
    unsigned long long size = sizeof(PlateImageManager);
    for (const auto& plate : m_plate_images)
        if (plate) size += plate->get_memory_size();
    // Counts the characters of each path plus its string object; the spare capacity of the lists
    // is left out.
    for (const CoreString& path : m_paths) size += path.get_length() + sizeof(CoreString);
    return size;
}

void PlateImageManager::log_statistics() const
{
    // Skips the locking and the summing when the messages would not be shown.
    if (!core_log_admits(CoreLogHandler::LEVEL_INFO)) return;
    // Taken before the lock below, because get_memory_size() takes the same lock itself. A plate
    // loaded in between may make the total differ from the sizes listed.
    const unsigned long long total = get_memory_size();
    SysThreadLockGuard<SysThreadLock> hold(m_lock, SysThreadLockBase::DURATION_MEDIUM);
    CORE_LOG_INFO("**********************************\n");
    CORE_LOG_INFO("* Plate Image Manager Statistics *\n");
    CORE_LOG_INFO("**********************************\n");
    CORE_LOG_INFO("Plate Image count = " << static_cast<unsigned int>(m_plate_images.size()) << "\n");
    for (size_t i = 0; i < m_plate_images.size(); ++i) {
        const PlateImage* plate = m_plate_images[i].get();
        if (!plate) {
            CORE_LOG_INFO("Plate Image #" << static_cast<unsigned int>(i) << ": null\n");
            continue;
        }
        CORE_LOG_INFO("Plate Image #" << static_cast<unsigned int>(i) << "\n");
        CORE_LOG_INFO("    File full path  = " << plate->get_file_path() << "\n");
        if (plate->is_loaded())
            CORE_LOG_INFO("    Image size      = " << plate->get_width() << " x " << plate->get_height() << "\n");
        else
            CORE_LOG_INFO("    Image size      = not loaded\n");
        CORE_LOG_INFO("    Memory size     = " << SysStatistic::get_readable_size(plate->get_memory_size()) << "\n");
        CORE_LOG_INFO("    Requester count = " << plate->get_requester_count() << "\n");
    }
    CORE_LOG_INFO("Path count = " << m_paths.get_count() << "\n");
    for (unsigned int i = 0; i < m_paths.get_count(); ++i) CORE_LOG_INFO("Path #" << i << ": " << m_paths[i] << "\n");
    CORE_LOG_INFO("Total memory size = " << SysStatistic::get_readable_size(total) << "\n");
    CORE_LOG_INFO("\n");
}
