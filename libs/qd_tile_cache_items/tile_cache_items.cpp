/*
 * Ties each kind's image creator to the creator of its bucket data under one id and name, so both
 * halves of a kind are registered together.
 */
#include "qd_tile_cache_items/tile_cache_items.h"

#include "qd_tile_cache/image_cache_object.h"
#include "qd_tile_cache_items/channels_image.h"
#include "qd_tile_cache_items/cryptomatte_image.h"
#include "qd_tile_cache_items/deep_image.h"

// C linkage leaves the symbol unmangled, so callers can find it by its plain name.
extern "C" void init_image_cache_objects()
{
    ImageCache::register_object(ChannelsImage::creator, ChannelsBucketData::creator, ChannelsImage::ID, "channels");
    ImageCache::register_object(CryptomatteImage::creator, CryptomatteBucketData::creator, CryptomatteImage::ID,
                                "cryptomatte");
    ImageCache::register_object(DeepImage::creator, DeepBucketData::creator, DeepImage::ID, "deep");
}
