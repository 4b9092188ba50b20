/*
 * Builds a small project in memory, records the attribute changes of its two nodes and turns the
 * whole scene into text. The constructor registers the classes first, then makes the objects, and
 * connects the change handler last, so heard starts empty. A test typically takes state(), runs a
 * command through commands(), and compares state() again after an undo; equal text means that
 * everything the dump covers is back. The handler writes into heard through a raw pointer, which
 * ties the connections to the lifetime of this object.
 */
#pragma once
// A scene for tests of the attribute editor's commands: an application with
// two objects, "project://a/rock" and "project://a/tree", of the class
// "EditorNode", a texture "project://a/checker", a group class and a tag
// source, and a text dump of every attribute's state for undo checks.
//
// EditorNode's attributes: "x" (double, animatable, texturable, with
// expressions and shading variables), "pos" (3 doubles, animatable), "names"
// (a string list), "links" (a list of references), "ramp" (3 curves),
// "files" (a list of file names) and "tags" (a tag list whose candidates
// come from the class's tag callback: "wood", "stone", "metal", the middle
// one hinted). "Group" objects list their items in "objects".

#include <cstdio>
#include <string>
#include <vector>

#include "qd_anim_curves/f_curve.h"
#include "qd_animation/anim_f_curve.h"
#include "qd_application/app_object.h"
#include "qd_base/core_array.h"
#include "qd_base/core_vector.h"
#include "qd_events/event_object.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

class AppEditorScene {
public:
    // An attribute change heard on one of the two objects.
    struct Heard {
        // Copied as text, so the entry stays readable when the attribute is gone.
        std::string attr;
        // Taken from the attribute's own event info, to tell who asked for the change; only good
        // for comparing, as its type is lost.
        void* requester;
    };

    AppEditorScene()
    {
        OfObjectFactory& factory = app.get_factory();
        OfClass* cls = factory.get_classes().add("EditorNode", "", 0);
        // The one attribute with textures, shading variables, disabling and local muting switched
        // on; "pos" shares only animation and expressions with it.
        OfAttr* x = cls->add_attribute("x", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        x->set_animatable(true);
        x->set_texturable(true);
        x->enable_expression(true);
        x->enable_shading_variable(true);
        x->set_can_disable(true);
        x->set_can_mute_local_value(true);
        OfAttr* pos = cls->add_attribute("pos", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_DEFAULT, "");
        pos->set_animatable(true);
        pos->enable_expression(true);
        cls->add_attribute("names", OfAttr::TYPE_STRING, OfAttr::CONTAINER_LIST, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("links", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_LIST, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("ramp", OfAttr::TYPE_CURVE, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("files", OfAttr::TYPE_FILE, OfAttr::CONTAINER_LIST, OfAttr::VISUAL_HINT_FILENAME_OPEN, "");
        OfAttr* tags = cls->add_attribute("tags", OfAttr::TYPE_STRING, OfAttr::CONTAINER_LIST, OfAttr::VISUAL_HINT_TAG, "");
        // Set on the class attribute, so one callback serves the "tags" of both objects.
        tags->set_tag_candidate_callback(&tag_candidates);
        // Only the class is made here; a test that needs a group adds the object itself, for
        // instance in context.
        OfClass* group = factory.get_classes().add("Group", "", 0);
        group->add_attribute("objects", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_LIST, OfAttr::VISUAL_HINT_DEFAULT, "");
        factory.get_classes().add("Texture", "", 0);
        OfContext* a = context = factory.get_root().add_context("a", nullptr);
        // The order fixes the indices: objects[0] is "rock" and objects[1] is "tree".
        for (const char* name : {"rock", "tree"}) {
            OfObject* object = a->add_object(name, "EditorNode", 0, 0);
            // Both arrays are declared without a size, so each object gets its three values here,
            // before a test addresses them by index.
            object->get_attribute("pos")->set_value_count(3, nullptr);
            object->get_attribute("ramp")->set_value_count(3, nullptr);
            objects.push_back(object);
        }
        texture = a->add_object("checker", "Texture", 0, 0);
        // Connected after the setup above, so the changes of value count are not recorded. The
        // texture is not connected, and its changes never reach heard.
        for (OfObject* object : objects) EventObject::connect(*object, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &on_change, &heard);
    }
    // Runs before any member is destroyed. heard goes before app does, so a handler still
    // connected while the application tears down its objects would write into a dead vector.
    ~AppEditorScene()
    {
        for (OfObject* object : objects)
            if (app.get_factory().object_exists(object->get_full_name()))
                EventObject::disconnect(*object, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &on_change, &heard);
    }
    // The connections hold the address of this object's heard, which a copy or a move would not
    // carry over.
    AppEditorScene(const AppEditorScene&) = delete;
    AppEditorScene& operator=(const AppEditorScene&) = delete;

    AppBuiltinCommands& commands() { return app.get_builtin_commands(); }
    OfAttr& attr(const char* object, const char* name)
    {
        return *app.get_factory().find_attribute(CoreString("project://a/") + object + "." + name);
    }

    // Every object of the scene with its comment, then each of its
    // attributes on a line: values, curves and keys, expressions, textures,
    // shading variables, the lock, disable, mute and custom bits, disabled
    // and locked values.
    std::string state() const
    {
        std::string out;
        CoreVector<OfItem*> all;
        // Walks from the root, so objects that a command creates or deletes show up as added or
        // missing lines, in whatever context they are.
        app.get_factory().get_root().get_all_items(all, OfItem::empty_flags_mask);
        for (OfItem* item : all) {
            const OfObject* object = item->to_object();
            // Contexts come along in the list and are skipped.
            if (!object) continue;
            out += object->get_full_name().get_data();
            out += " comment=";
            out += object->get_comment().get_data();
            out += "\n";
            for (unsigned int a = 0; a < object->get_attribute_count(); ++a) {
                const OfAttr& attr = *object->get_attribute(a);
                out += attr.get_full_name().get_data();
                out += attr.is_custom() ? " custom" : "";
                // Only an instance can inherit; for any other object the mark is left out even
                // when the attribute is not local.
                out += object->is_instance() && !attr.is_local() ? " inherited" : "";
                out += attr.is_locked() ? " locked" : "";
                out += attr.is_disabled() ? " disabled" : "";
                out += attr.is_local_muted() ? " muted" : "";
                if (const OfObject* t = attr.get_texture(false)) out += std::string(" texture=") + t->get_full_name().get_data();
                if (attr.get_texture_channel_group() != 0) out += " channel=" + std::to_string(attr.get_texture_channel_group());
                // The sign after the name keeps a binding that is switched off ("-") apart from an
                // active one ("+"); expressions below use the same signs.
                if (attr.is_bound_to_shading_variable())
                    out += std::string(" var=") + attr.get_bound_shading_variable().get_data() +
                           (attr.is_shading_variable_activated() ? "+" : "-");
                out += " =";
                // The marks follow the value they belong to: three values 1, 2 and 3 with the
                // second locked give "1,2!l,3".
                for (unsigned int i = 0; i < attr.get_value_count(); ++i) {
                    out += i ? "," : "";
                    out += value(attr, i);
                    if (attr.is_value_disabled(i)) out += "!d";
                    if (attr.is_value_locked(i)) out += "!l";
                    if (attr.is_expression_bound(i))
                        out += std::string("{") + attr.get_expression(i).get_data() +
                               (attr.is_expression_activated(i) ? "+" : "-") + "}";
                    // The animation curve on a value, set off by "~"; the curves that are
                    // themselves values, as in "ramp", come from value().
                    if (const FCurve* curve = attr.get_fcurve(i)) out += "~" + keys(*curve);
                }
                out += "\n";
            }
        }
        return out;
    }

    // Declared first and so destroyed last: the pointers below refer to items that its factory
    // holds.
    AppObject app;
    std::vector<OfObject*> objects;
    OfObject* texture = nullptr;
    OfContext* context = nullptr;  // "project://a"
    // Changes in the order they were raised. A test may clear it between steps, but the vector
    // itself must stay in place while connected.
    std::vector<Heard> heard;

private:
    // Static, as connect() takes a plain function; user is the address of heard given there.
    static void on_change(EventObject& sender, const EventObject::EventInfo&, void* user)
    {
        const OfAttr* attr = static_cast<OfObject&>(sender).get_changing_attr();
        // Without a changing attribute there is nothing to name, and the event is dropped.
        if (!attr) return;
        static_cast<std::vector<Heard>*>(user)->push_back(
            {attr->get_full_name().get_data(), attr->get_event_info().m_requester});
    }
    static void tag_candidates(const OfObject&, const OfAttr&, CoreVector<CoreString>& candidates,
                               CoreArray<bool>& hints)
    {
        const char* const tags[] = {"wood", "stone", "metal"};
        // hints runs parallel to candidates. It is sized first because its entries are assigned by
        // index, while candidates grows with each add.
        hints.set_count(3);
        for (unsigned int i = 0; i < 3; ++i) {
            candidates.add(tags[i]);
            hints[i] = i == 1;
        }
    }
    // Writes six significant digits, which keeps the dump short but hides smaller differences:
    // 0.1234567 becomes "0.123457", and 1000000 becomes "1e+06".
    static std::string number(const double& v)
    {
        char text[32];
        std::snprintf(text, sizeof(text), "%g", v);
        return text;
    }
    // "[id:type@x=y ...]".
    static std::string keys(const FCurve& curve)
    {
        // A key with id 4 and type 0 at x 10 with value 2.5 gives "[4:0@10=2.5]"; a curve without
        // keys gives "[]". The id is part of the text, so a key that comes back under another id
        // counts as a difference.
        std::string out = "[";
        for (unsigned int k = 0; k < curve.get_key_count(); ++k) {
            const FCurveKey& key = curve.get_key(k);
            out += (k ? " " : "") + std::to_string(key.get_id().get_value()) + ":" + std::to_string(key.get_type()) +
                   "@" + number(key.get_x()) + "=" + number(key.get_value());
        }
        return out + "]";
    }
    // One value as text, by the attribute's type. An empty reference or curve slot gives "-", so
    // it still takes its place in the list.
    static std::string value(const OfAttr& attr, const unsigned int& i)
    {
        switch (attr.get_type()) {
        case OfAttr::TYPE_DOUBLE: return number(attr.get_double(i));
        case OfAttr::TYPE_REFERENCE: {
            const OfObject* object = attr.get_object(i);
            return object ? object->get_full_name().get_data() : "-";
        }
        case OfAttr::TYPE_CURVE: {
            const FCurve* curve = attr.get_curve(i);
            return curve ? keys(*curve) : "-";
        }
        // The other types, such as the names, files and tags, are read as strings, unquoted: a
        // comma inside one looks like the separator between two values.
        default: return attr.get_string(i).get_data();
        }
    }
};
