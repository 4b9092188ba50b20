#pragma once
// Module types that geometry, shading and the render core only store or pass
// on as pointers.

class ModuleSceneObject;
class GeometryOverride;
class ModuleMaterial;
class ModuleGroup;
class SceneObjectShading;
class MatteTable;
