#pragma once
// The root classes the scene-object plug-ins derive from, as plain class
// texts for the tests (the host declares them in a real application):
// "SceneObject" carries the attribute set every scene object's cache reads.

inline const char* const* get_scene_object_class_texts()
{
    static const char* const s_texts[] = {
        "class \"ProjectItem\" { }",
        "class \"SceneItem\" \"ProjectItem\" { }",
        "class \"SceneObject\" \"SceneItem\" {\n"
        "  double[3] \"translate\"\n"
        "  double[3] \"rotate\"\n"
        "  double[3] \"shear\"\n"
        "  double[3] \"scale\" { value 1.0 1.0 1.0 }\n"
        "  long \"rotation_order\"\n"
        "  reference \"parent\"\n"
        "  list<reference> \"constraints\"\n"
        "  bool \"inherit_transform\" { value yes }\n"
        "  long \"reference_frame\"\n"
        "  double[3] \"scale_pivot\"\n"
        "  double[3] \"rotate_pivot\"\n"
        "  double[3] \"scale_pivot_offset\"\n"
        "  double[3] \"rotate_pivot_offset\"\n"
        "  double[3] \"translate_offset\"\n"
        "  double[3] \"rotate_offset\"\n"
        "  double[3] \"scale_offset\" { value 1.0 1.0 1.0 }\n"
        "  long \"rotation_offset_order\"\n"
        "  bool \"display_visible\" { value yes }\n"
        "  bool \"display_pickable\" { value yes }\n"
        "  long \"display_color\"\n"
        "  double[3] \"display_custom_color\"\n"
        "  double \"aim_distance\" { value 1.0 }\n"
        "  long \"visibility_mode\"\n"
        "  long \"__visibility_mode__\" { hidden yes }\n"
        "  bool \"enable_motion_blur\" { value yes }\n"
        "  long \"require_motion_blur\"\n"
        "  double \"raytrace_offset\"\n"
        "  bool \"unseen_by_renderer\"\n"
        "  bool \"unseen_by_camera\"\n"
        "  bool \"unseen_by_rays\"\n"
        "  bool \"unseen_by_reflections\"\n"
        "  bool \"unseen_by_refractions\"\n"
        "  bool \"unseen_by_gi\"\n"
        "  bool \"unseen_by_sss\"\n"
        "  bool \"cast_shadows\" { value yes }\n"
        "  bool \"receive_shadows\" { value yes }\n"
        "  bool \"receive_self_shadows\" { value yes }\n"
        "  bool \"is_emitter\"\n"
        "  reference \"lights\"\n"
        "  reference \"override_material\"\n"
        "  bool \"matte_object\"\n"
        "  double[3] \"matte_color\"\n"
        "  double \"matte_alpha\" { value 1.0 }\n"
        "  string \"shading_variables\"\n"
        "  long \"display_mode\"\n"
        "  long \"highlight_mode\"\n"
        "  long \"custom_id\"\n"
        "}",
        nullptr};
    return s_texts;
}
