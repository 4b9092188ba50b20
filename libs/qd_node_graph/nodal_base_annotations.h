#pragma once
// The annotation items of a view (backdrops, notes and subnets), each shown
// from a scene object of its own ("NodalItemBackdrop", "NodalItemNote",
// "NodalItemSubnet") and kept in step with it both ways: the object's
// attribute changes reach the item through its listener, the item's
// geometry and texts go back to the object. The scene owns the object, the
// graph the item once added. Positions are stored per view slot.
//
// An item's own direct writes come back through its listener, which
// ignores them (m_is_writing_object). An item whose object could not be
// made (a locked or read-only context) reads and writes nothing.

#include "qd_base/core_set.h"
#include "qd_base/core_string.h"
#include "qd_gui/node_graph/gui_nodal_backdrop.h"
#include "qd_math/ruzuz_vec.h"

class NodalBase;
class OfContext;
class OfObject;

class NodalBaseBackdrop : public GuiNodalBackdrop {
public:
    // The item of an existing backdrop object.
    NodalBaseBackdrop(NodalBase& view, OfObject& object, const CoreString& position_slot);
    // Creates a backdrop object in context (null: the creation action's choice) and its item.
    NodalBaseBackdrop(NodalBase& view, OfContext* context, const CoreString& position_slot, int x, int y,
                      const CoreString& title);
    ~NodalBaseBackdrop() override;
    CORE_DECLARE_CLASS(NodalBaseBackdrop, GuiNodalBackdrop)

    bool has_object() const { return m_object != nullptr; }
    OfObject& get_object() const { return *m_object; }
    const CoreString& get_position_slot() const { return m_position_slot; }
    const bool& get_autofit() const { return m_autofit; }

    void set_width(const int& width) override;
    void set_height(const int& height) override;
    void set_origin(const RUzuzVec2<int>& origin) override;
    // commit: one undo step ("ResizeBackdrop") with position, width and height; otherwise the
    // size changes in the scene without undo and the item follows the change notices.
    void set_geometry(const RUzuzVec2<int>& origin, int width, int height, bool commit) override;
    // As a command: the title changes when the notice comes back.
    void set_title(const CoreString& title) override;
    void layout() override;

private:
    void on_attr_do_change(OfObject& object, const CoreString& event, void* data);
    NodalBase& get_view() const;

    OfObject* m_object = nullptr;
    CoreString m_position_slot;
    bool m_is_writing_object = false;
    bool m_autofit = false;
    bool m_is_autofitting = false;
};

class NodalBaseNote : public GuiNodalNote {
public:
    NodalBaseNote(NodalBase& view, OfObject& object, const CoreString& position_slot);
    // Creates a note object stored at (x, y) under the slot, and its item.
    NodalBaseNote(NodalBase& view, OfContext* context, const CoreString& position_slot, int x, int y,
                  const CoreString& text);
    ~NodalBaseNote() override;
    CORE_DECLARE_CLASS(NodalBaseNote, GuiNodalNote)

    bool has_object() const { return m_object != nullptr; }
    OfObject& get_object() const { return *m_object; }
    const CoreString& get_position_slot() const { return m_position_slot; }
    const bool& get_autofit() const { return m_autofit; }

    void set_width(const int& width) override;
    void set_height(const int& height) override;
    void set_origin(const RUzuzVec2<int>& origin) override;
    // commit: "width" and "height" as one command; otherwise without undo.
    void set_geometry(int width, int height, bool commit) override;
    void set_text(const CoreString& text) override;

private:
    void on_attr_do_change(OfObject& object, const CoreString& event, void* data);
    NodalBase& get_view() const;

    OfObject* m_object = nullptr;
    CoreString m_position_slot;
    bool m_is_writing_object = false;
    bool m_autofit = false;
};

class NodalBaseSubnet : public GuiNodalSubnet {
public:
    NodalBaseSubnet(NodalBase& view, OfObject& object, const CoreString& position_slot);
    // Creates a subnet object stored at (x, y) under the slot, and its item.
    NodalBaseSubnet(NodalBase& view, OfContext* context, const CoreString& position_slot, int x, int y,
                    const CoreString& title, const CoreString& text);
    ~NodalBaseSubnet() override;
    CORE_DECLARE_CLASS(NodalBaseSubnet, GuiNodalSubnet)

    bool has_object() const { return m_object != nullptr; }
    OfObject& get_object() const { return *m_object; }
    const CoreString& get_position_slot() const { return m_position_slot; }
    const bool& get_autofit() const { return m_autofit; }

    void set_width(const int& width) override;
    void set_height(const int& height) override;
    void set_origin(const RUzuzVec2<int>& origin) override;
    void set_geometry(int width, int height, bool commit) override;
    void set_text(const CoreString& text) override;
    void set_title(const CoreString& title) override;
    // Every item is shown inside; only the objects of object nodes are stored in "references".
    void set_content(const CoreSet<GuiNodalNodeBase*>& items) override;

private:
    void on_attr_do_change(OfObject& object, const CoreString& event, void* data);
    NodalBase& get_view() const;
    // The view's nodes of the objects listed in "references" (missing ones skipped).
    void read_references();

    OfObject* m_object = nullptr;
    CoreString m_position_slot;
    bool m_is_writing_object = false;
    bool m_autofit = false;
};
