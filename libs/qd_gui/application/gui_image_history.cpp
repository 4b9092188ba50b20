#include "qd_gui/application/gui_image_history.h"

#include <ctime>

#include "qd_gui/application/gui_app.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_map.h"
#include "qd_img/image_tile_factory.h"
#include "qd_modules/module_camera.h"
#include "qd_modules/module_image.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_system/sys_process.h"
#include "qd_system/sys_timer.h"

namespace {

const CoreString s_new_image = "EVT_ID_IMAGE_HISTORY_NEW_IMAGE";
const CoreString s_image_removed = "EVT_ID_IMAGE_HISTORY_IMAGE_REMOVED";
const CoreString s_image_changed = "EVT_ID_IMAGE_HISTORY_IMAGE_CHANGED";
const CoreString s_image_enabled = "EVT_ID_IMAGE_HISTORY_IMAGE_ENABLED";
const CoreString s_list_cleared = "EVT_ID_IMAGE_HISTORY_LIST_CLEARED";
constexpr SysThreadLockBase::Duration s_duration = SysThreadLockBase::DURATION_MEDIUM;

void* id_as_data(const unsigned& id) { return reinterpret_cast<void*>(static_cast<uintptr_t>(id)); }

RUzuzMatrix4x4<float> to_float(const RUzuzMatrix4x4<double>& m, const bool& transpose)
{
    RUzuzMatrix4x4<float> out;
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c) out.m[r][c] = static_cast<float>(transpose ? m.m[c][r] : m.m[r][c]);
    return out;
}

RUzuzMatrix4x4<float> zero_matrix()
{
    RUzuzMatrix4x4<float> out;
    for (auto& row : out.m)
        for (float& v : row) v = 0.0f;
    return out;
}

void store_metadata(GuiImageHistoryItem& item, const OfObject* object)
{
    if (!object) return;
    if (const OfAttr* attr = object->attribute_exists("metadata"))
        item.metadata[object->get_name()] = attr->get_string();
}

}  // namespace

unsigned long long GuiImageHistoryItem::get_memory_size() const
{
    unsigned long long size = sizeof(*this) + source_name.get_length() + name.get_length() + comment.get_length() +
                              color_space.get_length();
    for (const auto& entry : metadata) size += entry.first.get_length() + entry.second.get_length();
    if (!image.is_empty()) size += image->get_memory_size();
    return size;
}

GuiImageHistory::GuiImageHistory(GuiApp* application) : m_application(application)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[80];
    if (std::strftime(buffer, sizeof(buffer), "%Y-%m-%d_%Hh%Mm%Ss", &local) > 0) m_start_stamp = buffer;
}

GuiImageHistory::~GuiImageHistory()
{
    // The factory may go before us: drop the connection while both live.
    remove_all_connection();
}

unsigned long long GuiImageHistory::get_memory_size() const
{
    SysThreadLockGuard guard(m_lock, s_duration);
    unsigned long long size = sizeof(*this) + m_start_stamp.get_length();
    for (const auto& item : m_items) size += item->get_memory_size();
    return size;
}

GuiImageHistoryItem* GuiImageHistory::find(const unsigned& id) const
{
    for (const auto& item : m_items)
        if (item->id == id) return item.get();
    return nullptr;
}

void GuiImageHistory::raise_change(const unsigned& id, const ChangeKind& kind) const
{
    ChangeInfo info{id, kind};
    raise_event(EventInfo::borrowing(s_image_changed, &info));
}

void GuiImageHistory::release_memory()
{
    ImageTileFactory::get_factory()->free_unused_tiles(false);
    sys_release_unused_memory();
}

void GuiImageHistory::remove_at(const size_t& index)
{
    // Listeners still see the item while its removal is announced.
    const GuiImageHistoryItem* target = m_items[index].get();
    raise_event(EventInfo::borrowing(s_image_removed, id_as_data(target->id)));
    // A listener may have called back in and moved the list: find it again.
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].get() != target) continue;
        m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    release_memory();
}

unsigned GuiImageHistory::remove_last_item_from_list()
{
    for (size_t i = m_items.size(); i-- > 0;) {
        if (!m_items[i]->auto_removable) continue;
        const unsigned id = m_items[i]->id;
        remove_at(i);
        return id;
    }
    return NO_ITEM;
}

unsigned GuiImageHistory::add_image(ImageHandle image, ModuleImage* module_image, const CoreString& color_space,
                                    const CoreString& name)
{
    // Disabled, the new item would be its own eviction candidate.
    if (image.is_empty() || m_max_history_size == 0) return NO_ITEM;
    if (!m_factory_connected && m_application) {
        // Through our own application: the render may be null.
        connect(m_application->get_factory(), "EVT_ID_OF_REMOVE_OBJECT", &GuiImageHistory::on_remove_object_from_factory,
                nullptr);
        m_factory_connected = true;
    }
    unsigned id = 0;
    {
        SysThreadLockGuard guard(m_lock, s_duration);
        for (const auto& item : m_items)
            if (item->image.get_canvas() == image.get_canvas()) return item->id;
        auto item = std::make_unique<GuiImageHistoryItem>();
        ++m_id_counter;
        id = static_cast<unsigned>(m_id_counter);
        item->id = id;
        item->image = image;
        item->module_image = module_image;
        item->color_space = color_space;
        item->time = sys_time();
        const ImageCanvas& canvas = *image;
        item->width = canvas.get_width();
        item->height = canvas.get_height();
        CoreString full_name;
        full_name += static_cast<unsigned long long>(m_id_counter);
        full_name += " - ";
        full_name += name;
        item->name = full_name;
        item->has_aovs = canvas.get_map() && canvas.get_map()->get_custom_channel_count() > 0;
        item->world_to_camera = zero_matrix();
        item->world_to_ndc = zero_matrix();
        const OfObject* object = module_image ? module_image->get_object() : nullptr;
        item->source_name = object ? object->get_full_name() : CoreString(" ");
        if (module_image) {
            store_metadata(*item, object);
            if (module_image->is_layers_dirty()) module_image->build_layers();
            const unsigned count = module_image->get_layer_count();
            for (unsigned i = 0; i < count; ++i) {
                const ModuleLayer* layer = module_image->get_layer(i);
                if (!layer) continue;
                store_metadata(*item, layer->get_object());
                const ModuleLayer3d* layer3d = dynamic_cast<const ModuleLayer3d*>(layer);
                const ModuleCamera* camera = layer3d ? layer3d->get_camera() : nullptr;
                if (!camera) continue;
                item->world_to_camera = to_float(camera->get_inv_global_matrix(), true);
                RUzuzMatrix4x4<double> projection;
                const double aspect =
                    item->width > 0 ? static_cast<double>(item->height) / static_cast<double>(item->width) : 1.0;
                camera->get_proj_matrix(aspect, projection);
                item->world_to_ndc = to_float(projection, false);
            }
        }
        m_items.insert(m_items.begin(), std::move(item));
        if (m_auto_removable_count < m_max_history_size) ++m_auto_removable_count;
        else remove_last_item_from_list();
    }
    raise_event(EventInfo::borrowing(s_new_image, id_as_data(id)));
    return id;
}

bool GuiImageHistory::remove_image(const unsigned& id)
{
    SysThreadLockGuard guard(m_lock, s_duration);
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i]->id != id) continue;
        if (m_items[i]->auto_removable && m_auto_removable_count > 0) --m_auto_removable_count;
        remove_at(i);
        return true;
    }
    return false;
}

void GuiImageHistory::clear()
{
    {
        SysThreadLockGuard guard(m_lock, s_duration);
        m_items.clear();
        m_auto_removable_count = 0;
        m_id_counter = 0;
    }
    raise_event(s_list_cleared);
    release_memory();
}

const GuiImageHistoryItem* GuiImageHistory::get_item(unsigned id)
{
    SysThreadLockGuard guard(m_lock, s_duration);
    return find(id);
}

ImageHandle GuiImageHistory::get_image_handle(unsigned id)
{
    SysThreadLockGuard guard(m_lock, s_duration);
    const GuiImageHistoryItem* item = find(id);
    return item ? item->image : ImageHandle::get_default_image();
}

ModuleImage* GuiImageHistory::get_image_module(unsigned id)
{
    SysThreadLockGuard guard(m_lock, s_duration);
    const GuiImageHistoryItem* item = find(id);
    return item ? item->module_image : nullptr;
}

const CoreString& GuiImageHistory::get_item_name(const unsigned& id)
{
    SysThreadLockGuard guard(m_lock, s_duration);
    const GuiImageHistoryItem* item = find(id);
    return item ? item->name : CoreString::get_null_string();
}

const CoreString& GuiImageHistory::get_item_comment(const unsigned& id)
{
    SysThreadLockGuard guard(m_lock, s_duration);
    const GuiImageHistoryItem* item = find(id);
    return item ? item->comment : CoreString::get_null_string();
}

void GuiImageHistory::set_item_name(const unsigned& id, const CoreString& name)
{
    {
        SysThreadLockGuard guard(m_lock, s_duration);
        GuiImageHistoryItem* item = find(id);
        if (!item || item->name == name) return;
        item->name = name;
    }
    raise_change(id, CHANGE_NAME);
}

void GuiImageHistory::set_item_comment(const unsigned& id, const CoreString& comment)
{
    {
        SysThreadLockGuard guard(m_lock, s_duration);
        GuiImageHistoryItem* item = find(id);
        if (!item || item->comment == comment) return;
        item->comment = comment;
    }
    raise_change(id, CHANGE_COMMENT);
}

void GuiImageHistory::set_item_image(const unsigned& id, const ImageHandle& image)
{
    if (image.is_empty()) return;
    {
        SysThreadLockGuard guard(m_lock, s_duration);
        GuiImageHistoryItem* item = find(id);
        if (!item || item->image.is_empty()) return;
        const ImageCanvas& source = *image;
        item->image->fill_clean_data(source, source.get_visible_window());
    }
    raise_change(id, CHANGE_IMAGE);
}

void GuiImageHistory::set_is_auto_removable(const unsigned& id, const bool& value)
{
    {
        SysThreadLockGuard guard(m_lock, s_duration);
        GuiImageHistoryItem* item = find(id);
        if (!item || item->auto_removable == value) return;
        item->auto_removable = value;
        if (value) {
            if (m_auto_removable_count < m_max_history_size) ++m_auto_removable_count;
            else remove_last_item_from_list();
        } else if (m_auto_removable_count > 0) {
            --m_auto_removable_count;
        }
    }
    raise_change(id, CHANGE_AUTO_REMOVABLE);
}

unsigned GuiImageHistory::is_item_name_already_exists(const CoreString& name) const
{
    CoreString prefix = name;
    prefix += " - ";
    SysThreadLockGuard guard(m_lock, s_duration);
    unsigned count = 0;
    for (const auto& item : m_items)
        if (item->name == name || item->name.begins_with(prefix)) ++count;
    return count;
}

void GuiImageHistory::set_max_history_size(const unsigned& size)
{
    const bool enabling = m_max_history_size == 0 && size > 0;
    bool removed = false;
    {
        SysThreadLockGuard guard(m_lock, s_duration);
        m_max_history_size = size;
        // Keep the newest `size` auto-removable items; the rest go, oldest first.
        std::vector<unsigned> excess;
        m_auto_removable_count = 0;
        for (const auto& item : m_items) {
            if (!item->auto_removable) continue;
            if (m_auto_removable_count < size) ++m_auto_removable_count;
            else excess.push_back(item->id);
        }
        // Disabling keeps the items; they are trimmed when enabled again.
        if (size == 0) excess.clear();
        for (size_t e = excess.size(); e-- > 0;) {
            for (size_t i = m_items.size(); i-- > 0;) {
                if (m_items[i]->id != excess[e]) continue;
                remove_at(i);
                removed = true;
                break;
            }
        }
    }
    if (enabling && !removed) raise_event(s_image_enabled);
}

void GuiImageHistory::check_clear_history(const bool& force)
{
    if (force || m_empty_on_new_project) {
        clear();
        return;
    }
    SysThreadLockGuard guard(m_lock, s_duration);
    for (const auto& item : m_items) item->module_image = nullptr;
}

void GuiImageHistory::on_remove_object_from_factory(OfObjectFactory& factory, const CoreString&, void*)
{
    const OfObject* object = factory.get_last_event_object();
    if (!object || !object->is_kindof("Image")) return;
    const ModuleObject* module = object->get_module();
    if (!module) return;
    SysThreadLockGuard guard(m_lock, s_duration);
    for (const auto& item : m_items)
        if (item->module_image && static_cast<const ModuleObject*>(item->module_image) == module)
            item->module_image = nullptr;
}
