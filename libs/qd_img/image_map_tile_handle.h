#pragma once
// ImageMapTileHandle: how image interfaces pass a tile around. A plain,
// non-owning tile pointer: making, copying and dropping handles never
// creates, frees or changes a tile. Valid while the tile's channel keeps it.

#include "qd_base/core_base_object.h"

class ImageMapTile;

class ImageMapTileHandle : public CoreBaseType {
public:
    ImageMapTileHandle() = default;
    ImageMapTileHandle(ImageMapTile* tile) : m_tile(tile) {}

    static const CoreClassInfo& class_info();
    const CoreClassInfo& get_class_info() const { return class_info(); }
    static void ___class_destructor__(void* object, const bool& is_array);

    ImageMapTile* get_object() const { return m_tile; }
    ImageMapTile* operator->() const { return m_tile; }
    bool has_object() const { return m_tile != nullptr; }
    bool is_empty() const { return m_tile == nullptr; }

private:
    ImageMapTile* m_tile = nullptr;
};
