#pragma once
// ImageIOTextureManager: image files loaded once and shared by the objects
// that use them as textures (the requesters). A texture is one file with
// one set of load options and repeat modes; it lives until its last
// requester is removed or destroyed. Loads and removals may run on any
// thread (loads run one at a time, under the manager's lock); the file
// check runs on one thread and refreshes the requesters of changed files.

#include <memory>

#include "qd_base/core_hash_table.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_img/image_pixel.h"
#include "qd_img_files/image_io.h"
#include "qd_system/sys_lock.h"

class AppProgressBar;
class EventObject;
class ImageCanvas;
class OfApp;
class ResourceUser;

class ImageIOTextureManager {
public:
    static void init();
    static void destroy();
    static ImageIOTextureManager* get_texture_manager() { return s_manager.get(); }

    ImageIOTextureManager();
    // Drops the requesters' connections, then destroys the texture stream.
    ~ImageIOTextureManager();
    ImageIOTextureManager(const ImageIOTextureManager&) = delete;
    ImageIOTextureManager& operator=(const ImageIOTextureManager&) = delete;

    // The shared canvas (owned by the manager) or null. A failed load is
    // remembered: the same request gives null without reading the file again.
    ImageCanvas* load_image(ResourceUser& requester, const CoreString& path, const ImageLoadOptions& options,
                            OfApp* application, AppProgressBar* progress, ImagePixel::RepeatMode u,
                            ImagePixel::RepeatMode v);
    void remove_requester(EventObject* requester);
    // Calls refresh() on the requesters of every texture whose file changed.
    void check_external_file_modification();
    unsigned long long get_memory_size() const;

private:
    struct TextureItem {
        std::unique_ptr<ImageCanvas> canvas;
        CoreVector<ResourceUser*> requesters;
        CoreString path;
        long long modification_time = 0;
        ~TextureItem();
    };
    static CoreString make_key(const CoreString& path, const ImageLoadOptions& options, ImagePixel::RepeatMode u,
                               ImagePixel::RepeatMode v);
    class DestroyListener;
    void connect_requester(ResourceUser& requester);

    static std::unique_ptr<ImageIOTextureManager> s_manager;

    CoreHashTable<CoreString, std::shared_ptr<TextureItem>> m_textures;
    mutable SysThreadLockRecursive m_lock;
    // The receiver of the requesters' destroy events; destroying it drops them all.
    std::unique_ptr<DestroyListener> m_listener;
};
