# Blender's side of the import check, run headless:
#   blender -b --factory-startup --python-exit-code 1 --python blender_roundtrip.py -- build OUT.glb
#     builds a scene (meshes with UV maps and vertex colours, two materials, one with an image
#     texture, parented and rotated objects, lights, an empty with a custom property) and writes
#     it with Blender's own glTF exporter;
#   blender ... -- compare OUT.glb BACK.glb
#     builds the same scene again, imports BACK.glb (what belmire imported from OUT.glb, exported
#     again by ardune --gltf) and compares them object by object; any difference fails the run.
import math
import sys

import numpy

# Blender 3.4's glTF importer uses numpy.bool, which Debian's numpy no longer has.
numpy.bool = bool

import bpy
from mathutils import Vector

args = sys.argv[sys.argv.index("--") + 1:]


def fail(message):
    print("MISMATCH: " + message)
    sys.exit(1)


def build(image_path):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    scene = bpy.context.scene

    image = bpy.data.images.new("paint", 4, 4)
    image.pixels = [0.5] * 64
    image.filepath_raw = image_path
    image.file_format = "PNG"
    image.save()

    painted = bpy.data.materials.new("Painted")
    painted.use_nodes = True
    tex = painted.node_tree.nodes.new("ShaderNodeTexImage")
    tex.image = image
    bsdf = painted.node_tree.nodes["Principled BSDF"]
    painted.node_tree.links.new(tex.outputs["Color"], bsdf.inputs["Base Color"])
    plain = bpy.data.materials.new("Plain")
    plain.use_nodes = True
    plain.node_tree.nodes["Principled BSDF"].inputs["Base Color"].default_value = (0.8, 0.1, 0.1, 1)

    bpy.ops.mesh.primitive_cube_add(size=2, location=(1, 2, 3), rotation=(0.3, 0.2, 0.1))
    cube = bpy.context.object
    cube.name = "Hull"
    cube.data.materials.append(painted)
    cube.data.materials.append(plain)
    for i, poly in enumerate(cube.data.polygons):
        poly.material_index = i % 2
    colours = cube.data.color_attributes.new("Col", "BYTE_COLOR", "CORNER")
    for i, c in enumerate(colours.data):
        c.color = ((i % 3) / 2, 0.5, 1.0, 1.0)

    bpy.ops.mesh.primitive_uv_sphere_add(segments=8, ring_count=6, radius=0.5, location=(0, 0, 2))
    turret = bpy.context.object
    turret.name = "Turret"
    turret.rotation_euler = (0, 0, math.radians(45))
    turret.parent = cube
    turret.data.materials.append(plain)

    bpy.ops.object.light_add(type="POINT", location=(4, -3, 5))
    lamp = bpy.context.object
    lamp.name = "Lamp"
    lamp.data.energy = 100

    bpy.ops.object.empty_add(location=(-2, 0, 1))
    socket = bpy.context.object
    socket.name = "Muzzle"
    socket["userData"] = "weapon = rifle"
    return scene


def world_bounds(obj):
    corners = [obj.matrix_world @ v.co for v in obj.data.vertices]
    return [min(c[i] for c in corners) for i in range(3)] + [max(c[i] for c in corners) for i in range(3)]


def triangles(obj):
    obj.data.calc_loop_triangles()
    return len(obj.data.loop_triangles)


def close(a, b, eps=1e-3):
    return all(abs(x - y) <= eps * max(1.0, abs(x), abs(y)) for x, y in zip(a, b))


command = args[0]
if command == "build":
    out = args[1]
    build(out[: out.rfind("/") + 1] + "paint.png")
    bpy.ops.export_scene.gltf(filepath=out, export_format="GLB", export_extras=True, export_lights=True)
    sys.exit(0)

if command == "compare":
    out, back = args[1], args[2]
    build(out[: out.rfind("/") + 1] + "paint.png")
    original = {o.name: o for o in bpy.data.objects}
    before = set(bpy.data.objects)
    bpy.ops.import_scene.gltf(filepath=back)
    imported = {o.name.split(".")[0]: o for o in bpy.data.objects if o not in before}
    for name, o in original.items():
        if name not in imported:
            fail("object %s is missing (imported: %s)" % (name, sorted(imported)))
        i = imported[name]
        if o.type == "MESH":
            if i.type != "MESH":
                fail("%s is a %s" % (name, i.type))
            if triangles(o) != triangles(i):
                fail("%s has %d triangles, not %d" % (name, triangles(i), triangles(o)))
            if not close(world_bounds(o), world_bounds(i)):
                fail("%s's bounds %s, not %s" % (name, world_bounds(i), world_bounds(o)))
            want = sorted(m.name for m in o.data.materials)
            got = sorted(m.name.split(".")[0] for m in i.data.materials if m)
            if not set(want) <= set(got):
                fail("%s's materials %s, not %s" % (name, got, want))
            if len(i.data.uv_layers) < 1:
                fail("%s has no UV map" % name)
            if o.data.color_attributes and not i.data.color_attributes:
                fail("%s has no colour layer" % name)
        elif o.type == "LIGHT":
            if i.type != "LIGHT":
                fail("%s is a %s" % (name, i.type))
            if not close(o.matrix_world.translation, i.matrix_world.translation):
                fail("%s is at %s" % (name, tuple(i.matrix_world.translation)))
        elif o.type == "EMPTY":
            if not close(o.matrix_world.translation, i.matrix_world.translation):
                fail("%s is at %s" % (name, tuple(i.matrix_world.translation)))
    print("BLENDER ROUND TRIP OK: %d objects" % len(original))
    sys.exit(0)

fail("unknown command " + command)
