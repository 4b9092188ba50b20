/*
 * Keeps loaded images in one table, so that requests with the same path, options and repeat modes
 * share a canvas. Each item lists its requesters: load_image adds them and connects to their
 * destroy event, which DestroyListener turns into a call of remove_requester. An item that loses
 * its last requester is dropped together with its canvas. The table and its items are used under
 * m_lock, but disconnecting and refreshing requesters happen outside it. Changed files are found
 * by comparing modification times, after which the requesters are asked to refresh.
 */
#include "qd_img_files/image_io_texture_manager.h"

#include "qd_events/event_object.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_tile_factory.h"
#include "qd_img_files/image_io_texture_stream.h"
#include "qd_resources/resource_object.h"
#include "qd_system/sys_filesystem.h"

std::unique_ptr<ImageIOTextureManager> ImageIOTextureManager::s_manager;

namespace {

const char* const s_destroy_event = "EVT_ID_OF_OBJECT_DESTROY";


}  // namespace

// Defined where ImageCanvas is a complete type, since destroying an item also destroys its canvas.
ImageIOTextureManager::TextureItem::~TextureItem() = default;

// Forwards the destruction of a requester to the manager. It keeps a plain reference, so it must
// not outlive the manager that owns it.
class ImageIOTextureManager::DestroyListener : public EventObject {
public:
    explicit DestroyListener(ImageIOTextureManager& manager) : m_manager(manager) {}
    void on_destroy(EventObject& sender, const CoreString& name, void*)
    {
        if (name == s_destroy_event) m_manager.remove_requester(&sender);
    }

private:
    ImageIOTextureManager& m_manager;
};

// Calling this again builds the new manager first and then destroys the old one, along with its
// canvases.
void ImageIOTextureManager::init() { s_manager = std::make_unique<ImageIOTextureManager>(); }

void ImageIOTextureManager::destroy() { s_manager.reset(); }

ImageIOTextureManager::ImageIOTextureManager() : m_listener(std::make_unique<DestroyListener>(*this)) {}

ImageIOTextureManager::~ImageIOTextureManager()
{
    // A requester destroyed later must not reach this manager.
    m_listener.reset();
    m_textures = CoreHashTable<CoreString, std::shared_ptr<TextureItem>>();
    ImageIOTextureStream::destroy();
}

// Whatever changes the loaded pixels must be part of the key, or two different requests would
// share one canvas.
CoreString ImageIOTextureManager::make_key(const CoreString& path, const ImageLoadOptions& options,
                                           ImagePixel::RepeatMode u, ImagePixel::RepeatMode v)
{
    CoreString key(path);
    key += "#";
    key += options.color_space;
    key += "#";
    key += options.premultiply;
    key += "#";
    key += options.channel_mode;
    key += "#";
    key += static_cast<int>(u);
    key += "#";
    key += static_cast<int>(v);
    // Textures that differ in these read other channels.
    key += "#";
    key += options.force_alpha;
    if (options.channel_selection) {
        for (const CoreString& name : *options.channel_selection) {
            key += "#";
            // The length keeps lists apart when a name contains the separators: "a" and "b" carry
            // lengths 1 and 1, the single name "a#1:b" carries 5.
            key += name.get_length();
            key += ":";
            key += name;
        }
    }
    return key;
}

void ImageIOTextureManager::connect_requester(ResourceUser& requester)
{
    m_listener->connect(requester, CoreString(s_destroy_event), &DestroyListener::on_destroy, nullptr);
}

// The returned canvas belongs to the manager and stays valid until the last requester of its item
// is removed, so callers must not delete it.
ImageCanvas* ImageIOTextureManager::load_image(ResourceUser& requester, const CoreString& path,
                                               const ImageLoadOptions& options, OfApp* application,
                                               AppProgressBar* progress, ImagePixel::RepeatMode u,
                                               ImagePixel::RepeatMode v)
{
    if (path.is_empty()) return nullptr;
    const CoreString key = make_key(path, options, u, v);
    // Held during the load as well, so two threads asking for the same key load it once; requests
    // for other keys wait too.
    SysThreadLockGuard<SysThreadLockRecursive> hold(m_lock, SysThreadLockBase::DURATION_LONG);
    if (std::shared_ptr<TextureItem>* found = m_textures.get(key)) {
        TextureItem& item = **found;
        if (!item.requesters.exists(&requester)) {
            item.requesters.add(&requester);
            connect_requester(requester);
        }
        return item.canvas.get();
    }
    auto item = std::make_shared<TextureItem>();
    // If the load gives null, the item is stored all the same, and later requests with this key
    // get null without another attempt.
    item->canvas.reset(ImageIO::load_image(path, options, application, progress, u, v));
    item->requesters.add(&requester);
    item->path = path;
    long long time = 0;
    if (item->canvas && SysFilesystem::get_file_modification_time(path, time)) item->modification_time = time;
    connect_requester(requester);
    ImageCanvas* canvas = item->canvas.get();
    m_textures.set(key, item);
    return canvas;
}

void ImageIOTextureManager::remove_requester(EventObject* requester)
{
    if (!requester) return;
    // Disconnected before the lock is taken: disconnecting waits for handler
    // calls on other threads, which may be waiting for the lock.
    m_listener->disconnect(*requester, CoreString(s_destroy_event), &DestroyListener::on_destroy, nullptr);
    {
        SysThreadLockGuard<SysThreadLockRecursive> hold(m_lock, SysThreadLockBase::DURATION_LONG);
        CoreVector<CoreString> keys;
        for (auto it = m_textures.begin(); it != m_textures.end(); ++it) {
            TextureItem& item = *it.get_value();
            for (unsigned int i = 0; i < item.requesters.get_count(); ++i) {
                // The event delivers an EventObject pointer, so the comparison is made on that
                // base type. load_image adds a requester once per item, which is why the search
                // can stop at the first match.
                if (static_cast<EventObject*>(item.requesters[i]) != requester) continue;
                item.requesters.remove(i);
                break;
            }
            if (item.requesters.is_empty()) keys.add(it.get_key());
        }
        // Removed after the walk, because removing entries during it would disturb the iterator.
        for (const CoreString& key : keys) m_textures.remove(key);
        if (!keys.is_empty()) {
            // Runs after the removal, when the tiles of the dropped canvases are no longer held by
            // them.
            if (!ImageTileFactory::get_factory()) ImageTileFactory::init();
            ImageTileFactory::get_factory()->free_unused_tiles(false);
        }
    }
}

void ImageIOTextureManager::check_external_file_modification()
{
    // The table is walked under the lock; requesters refresh outside it.
    CoreVector<ResourceUser*> to_refresh;
    {
        SysThreadLockGuard<SysThreadLockRecursive> hold(m_lock, SysThreadLockBase::DURATION_LONG);
        for (auto it = m_textures.begin(); it != m_textures.end(); ++it) {
            TextureItem& item = *it.get_value();
            long long time = 0;
            // A file whose time can't be read is passed over. Any difference counts as a change,
            // also an older time.
            if (!SysFilesystem::get_file_modification_time(item.path, time) || time == item.modification_time) continue;
            // Stored before the refresh, so the next check doesn't report the same change again.
            item.modification_time = time;
            // A requester of several changed textures is added, and later refreshed, once for each
            // of them.
            for (ResourceUser* requester : item.requesters) to_refresh.add(requester);
        }
    }
    for (ResourceUser* requester : to_refresh) requester->refresh();
}

unsigned long long ImageIOTextureManager::get_memory_size() const
{
    SysThreadLockGuard<SysThreadLockRecursive> hold(m_lock, SysThreadLockBase::DURATION_LONG);
    unsigned long long size = m_textures.get_memory_size();
    for (auto it = m_textures.begin(); it != m_textures.end(); ++it) {
        const TextureItem& item = *it.get_value();
        // Strings and lists count with their capacity, since reserved space takes memory even when
        // unused.
        size += it.get_key().get_capacity();
        if (item.canvas) size += item.canvas->get_memory_size();
        size += item.path.get_capacity() + sizeof(ResourceUser*) * item.requesters.get_capacity() + sizeof(TextureItem);
    }
    return size;
}
