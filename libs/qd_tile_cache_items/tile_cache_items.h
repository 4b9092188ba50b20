#pragma once
// The entry point of the render cache's object kinds: registers the
// channels, cryptomatte and deep kinds with the cache factory (a kind whose
// id is registered already keeps its first registration).

extern "C" void init_image_cache_objects();
