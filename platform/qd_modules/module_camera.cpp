/*
 * Gives the camera module its class descriptor, with ModuleSceneItem as base.
 */
#include "qd_modules/module_camera.h"

CORE_IMPLEMENT_CLASS(ModuleCamera, ModuleSceneItem)
