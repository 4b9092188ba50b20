#pragma once
// Image: the process-wide default images, each made once on first use and
// shared read-only: a 1 x 1 opaque white brush, the built-in 512 x 512 test
// grid as a canvas and as a handle owning a copy of it, and the empty
// canvas. The first request creates a default exactly once, from any
// thread, also before `init`. `destroy` frees them and the tile memory
// factory; it runs last, after every other holder of images is gone, and
// warns when canvases are still alive then.

class AppBase;
class ImageCanvas;
class ImageHandle;

class Image {
public:
    static void init(AppBase* application);
    static void destroy();
    static const ImageCanvas& get_default_brush();
    static const ImageCanvas& get_default_canvas();
    static const ImageCanvas& get_empty_canvas();
    static const ImageHandle& get_default_image();
};
