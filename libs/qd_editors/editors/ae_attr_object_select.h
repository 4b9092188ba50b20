#pragma once
// The editor of one value that references a scene item: in object mode a
// reference attribute's object, in context mode a context path held by a
// text attribute. A single-line box with the item's icon and name and a
// drop-down triangle; a click opens the application's item picker, a drop
// of objects or contexts sets the reference, Ctrl with a press clears it.
// When the attribute accepts groups, dropped objects that may not be
// referenced themselves form a group (or join the referenced one) through
// the host's commands.
//
// The edited objects, their sources and every instance of those may never
// be referenced (that would be a dependency cycle). The set of them is
// built when first asked and again after any object is created, made an
// instance or destroyed, so that every pick and drop tests the scene as it
// is. Objects gathered for a group while a drag runs are kept by full name
// and found again at the release: one destroyed meanwhile is left out.
//
// Names are shown relative to the working context of the nearest viewport
// widget above the editor; without one, as full names.

#include "qd_base/core_array.h"
#include "qd_base/core_set.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_editors/editors/ae_attr_edit.h"
#include "qd_gui/core/gui_widget.h"

class AEAttrField;
class GuiImage;
class OfContext;
class OfItem;
class OfObject;
class OfObjectFactory;

class AEAttrObjectSelect : public GuiWidget, public AEAttrEdit {
public:
    AEAttrObjectSelect(GuiWidget& parent, const int& x, const int& y, AEAttrField& row, const int& value_index,
                       const bool& context_mode);
    CORE_DECLARE_CLASS(AEAttrObjectSelect, GuiWidget)

    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;

    void synchronize_from_attrs() override;
    void on_context_changed(OfContext& context) override;

    // The item the value names now (null for none).
    OfItem* get_value_item() const;
    bool is_object_referenceable(OfObject* object) const;
    const CoreString& get_name() const { return m_name; }
    const CoreArray<CoreString>& get_attr_class_names() const { return m_attr_class_names; }
    const CoreVector<const GuiImage*>& get_icons() const { return m_icons; }
    const GuiWidget::Roundness& get_roundness() const { return m_roundness; }
    void set_roundness(const GuiWidget::Roundness& roundness);
    OfObject* get_selected_item_data() const { return nullptr; }
    bool is_context_mode() const { return m_is_context_mode; }
    bool is_highlighted() const { return m_is_highlighted; }
    bool is_pressed() const { return m_is_pressed; }
    // The full names of the objects that a release would group now.
    const CoreVector<CoreString>& get_group_candidates() const { return m_group_candidates; }

    // The context names are shown relative to, null without a viewport
    // widget above the editor (full names then).
    const OfContext* get_display_context() const;

protected:
    ~AEAttrObjectSelect() override;

private:
    bool is_object_kindof(OfObject* object) const;
    void synchronize_to_attrs(const OfItem* item);
    void update_displayed_name(const OfContext* context, const OfItem* item);
    void on_select_item(const OfItem* item);
    void on_select_item_unchanged(const OfItem* item);
    void create_group(const CoreVector<OfObject*>& objects);
    void add_objects_to_group(const CoreVector<OfObject*>& objects);
    void build_unreferenceable_objects() const;
    void set_highlighted(const bool& highlighted);
    // The pick of a released press.
    void pick();
    int on_dnd_enter();
    int on_dnd_release();
    // The candidates found again by name; gone ones are skipped.
    CoreVector<OfObject*> take_group_candidates();
    // The start context of a pick and the fallback of names.
    const OfContext& get_working_context() const;
    void forget_value_item();
    void font_from(const OfItem* item);

    void on_object_destroy(OfObjectFactory& factory, const EventObject::EventInfo& info, void* data);
    void on_context_destroy(OfObjectFactory& factory, const EventObject::EventInfo& info, void* data);
    void on_object_value_changed(OfObjectFactory& factory, const EventObject::EventInfo& info, void* data);
    void on_object_localize(EventObject& sender, const CoreString& event, void* data);
    void on_scene_changed(OfObjectFactory& factory, const CoreString& event, void* data);

    GuiWidget::Roundness m_roundness;
    bool m_accepts_groups = false;
    bool m_is_group_hint = false;
    CoreArray<CoreString> m_attr_class_names;
    mutable CoreSet<OfObject*> m_unreferenceable_objects;
    mutable bool m_unreferenceable_dirty = true;
    CoreString m_name;
    CoreVector<const GuiImage*> m_icons;
    bool m_is_pressed = false;
    bool m_is_highlighted = false;
    CoreVector<CoreString> m_group_candidates;
    // Last shown and watched; the factory owns it.
    OfItem* m_value_item = nullptr;
    bool m_is_context_mode;
};
