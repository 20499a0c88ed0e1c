# The import and the export: the programs convert between GMF and binary glTF, and Blender's
# own glTF importer and exporter do the rest. report(level, message) receives what the user is
# told; every failure is a ProgramError with a message made for the report area.
import json
import math
import os
import struct
import tempfile

import bpy

from . import programs
from .programs import ProgramError

# The lighting modes of the import and export. MODEL sets each light from the model's own
# fields; the others are the glTF importer's and exporter's conversions of glTF's units.
LIGHTING_MODES = (
    ("MODEL", "As in the model",
     "Each light at its intensity at its far attenuation start, cut off at its far "
     "attenuation end, in its colour"),
    ("STANDARD", "Standard (glTF)", "glTF's physical lighting units, as the glTF importer reads them"),
    ("COMPAT", "Unitless (glTF)", "glTF's intensities without units"),
    ("RAW", "Raw (glTF)", "glTF's intensities as Blender's light powers"),
)


def operator_options(operator, wanted):
    """The options of wanted that this Blender's operator has: the glTF add-on's options differ
    between releases (export_colors became export_vertex_color, for instance)."""
    known = set(operator.get_rna_type().properties.keys())
    return {k: v for k, v in wanted.items() if k in known}


def lighting_option(operator, mode):
    """The glTF operators' lighting mode, under its name in this Blender (renamed in 3.6)."""
    properties = operator.get_rna_type().properties
    for name in ("export_import_convert_lighting_mode", "convert_lighting_mode"):
        if name in properties.keys():
            if mode == "STANDARD":
                # The glTF add-on's own identifier of its standard mode, found by its name.
                mode = next((item.identifier for item in properties[name].enum_items
                             if item.name.startswith("Standard")), mode)
            return {name: mode}
    return {}


def call_operator(operator, what, **options):
    """Runs a Blender operator; its error reports (raised here as RuntimeError) become a
    ProgramError with their message."""
    try:
        result = operator(**operator_options(operator, options))
    except RuntimeError as e:
        message = str(e).strip()
        if message.startswith("Error: "):
            message = message[len("Error: "):]
        raise ProgramError("%s failed: %s" % (what, message))
    if "FINISHED" not in result:
        raise ProgramError("%s was cancelled" % what)


def prepare_numpy():
    """Blender 3.4's glTF importer uses numpy.bool, which newer numpy releases no longer have."""
    try:
        import numpy
    except ImportError:
        return
    if "bool" not in numpy.__dict__:
        numpy.bool = bool


def read_glb(path):
    """The JSON document of a .glb file and the bytes after its JSON chunk."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 20 or data[:4] != b"glTF":
        raise ProgramError("%s is not a binary glTF file" % path)
    length, kind = struct.unpack_from("<II", data, 12)
    if kind != 0x4E4F534A:
        raise ProgramError("%s does not begin with its JSON chunk" % path)
    return json.loads(data[20:20 + length].decode("utf-8")), data[20 + length:]


def glb_document(path):
    return read_glb(path)[0]


def write_glb(path, document, rest):
    text = json.dumps(document, separators=(",", ":")).encode("utf-8")
    text += b" " * (-len(text) % 4)
    head = struct.pack("<4sII", b"glTF", 2, 12 + 8 + len(text) + len(rest))
    with open(path, "wb") as f:
        f.write(head + struct.pack("<II", len(text), 0x4E4F534A) + text + rest)


def plain(value):
    """A custom property as JSON values."""
    if hasattr(value, "to_dict"):
        return {k: plain(v) for k, v in value.to_dict().items()}
    if hasattr(value, "to_list"):
        return [plain(v) for v in value.to_list()]
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    return value


def set_custom_properties(target, extras):
    for key, value in (extras or {}).items():
        if value is None:
            continue
        try:
            target[key] = value
        except (TypeError, ValueError, OverflowError):
            pass


# Lights. The model's intensity is a multiplier of the light's colour with no unit; Blender's
# point light of P watts gives a surface at distance d an irradiance of P / (4 pi d^2). The
# MODEL mode gives the intensity at the far attenuation start (or at one unit without far
# attenuation), and Eevee's custom distance cuts the light off at the far attenuation end.
def light_reference_distance(obj):
    if obj.get("useFarAttenuation") and float(obj.get("attnStart", 0)) > 0:
        return float(obj["attnStart"])
    return 1.0


def light_power(obj):
    return float(obj.get("intensity", 0)) * 4 * math.pi * light_reference_distance(obj) ** 2


def srgb_to_linear(c):
    v = c / 255.0
    return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4


def linear_to_srgb(v):
    v = min(max(v, 0.0), 1.0)
    s = v * 12.92 if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055
    return int(round(s * 255))


def is_model_light(obj):
    return obj.type == "LIGHT" and obj.get("kind") == "LIGHT" and "intensity" in obj


def show_light_as_in_model(obj):
    light = obj.data
    light.energy = light_power(obj)
    if obj.get("useFarAttenuation") and float(obj.get("attnEnd", 0)) > 0:
        if hasattr(light, "use_custom_distance"):
            light.use_custom_distance = True
            light.cutoff_distance = float(obj["attnEnd"])
    if "shadows" in obj:
        light.use_shadow = int(obj["shadows"]) != 0


def keep_light_edits(obj):
    """Writes a light's power and colour, where they were changed in Blender, back into the
    fields that the export carries (the custom properties win over glTF's light)."""
    light = obj.data
    expected = light_power(obj)
    if abs(light.energy - expected) > 1e-6 * max(1.0, abs(expected)):
        obj["intensity"] = light.energy / (4 * math.pi * light_reference_distance(obj) ** 2)
    colour = obj.get("colour")
    if colour is not None and len(colour) == 3:
        stored = [srgb_to_linear(int(c)) for c in colour]
        if any(abs(a - b) > 1e-4 for a, b in zip(light.color, stored)):
            obj["colour"] = [linear_to_srgb(v) for v in light.color]


def keep_material_edits(mat):
    """Writes a material's base colour, where it was changed in Blender, back into its diffuse
    colour field."""
    diffuse = mat.get("diffuse")
    if diffuse is None or len(diffuse) != 3:
        return
    colour = tuple(mat.diffuse_color)[:3]
    if mat.use_nodes and mat.node_tree:
        principled = next((n for n in mat.node_tree.nodes if n.type == "BSDF_PRINCIPLED"), None)
        if principled is not None:
            colour = tuple(principled.inputs["Base Color"].default_value)[:3]
    stored = [srgb_to_linear(int(c)) for c in diffuse]
    if any(abs(a - b) > 1e-4 for a, b in zip(colour, stored)):
        mat["diffuse"] = [linear_to_srgb(v) for v in colour]


def add_unused_materials(document, created):
    """Blender's glTF importer makes only the materials that a mesh uses; the model's other
    materials are made here, with their base colour and their fields, and kept with a fake
    user so that saving keeps them."""
    present = {m.get("refNo") for m in created if m.get("refNo") is not None}
    made = []
    for material in document.get("materials", []):
        extras = material.get("extras") or {}
        ref = extras.get("refNo")
        if ref is None or ref in present:
            continue
        present.add(ref)
        mat = bpy.data.materials.new(material.get("name") or "Material")
        mat.use_nodes = True
        colour = material.get("pbrMetallicRoughness", {}).get("baseColorFactor", [1, 1, 1, 1])
        principled = next((n for n in mat.node_tree.nodes if n.type == "BSDF_PRINCIPLED"), None)
        if principled is not None:
            principled.inputs["Base Color"].default_value = colour
            if "Alpha" in principled.inputs:
                principled.inputs["Alpha"].default_value = colour[3]
        mat.diffuse_color = colour
        set_custom_properties(mat, extras)
        mat.use_fake_user = True
        made.append(mat)
    return made


# What glTF loses on its way through Blender, and the add-on keeps in two custom properties:
# an object's place in the model's object list (Blender's exporter writes its nodes in an order
# of its own) and, on a mesh, the face material id of each material slot (Blender keeps no
# primitive extras, and joins primitives of one material). Both are taken out of the glTF
# again before belmire reads it.
ORDER = "objectOrder"
SLOT_IDS = "materialIds"
# Blender's names are unique and at most 63 bytes; where it changed a model's name ("Wheel"
# became "Wheel.001", a long name was cut), the model's name is kept here and given back to the
# node on export, unless the object was renamed to something else.
MODEL_NAME = "modelName"


def objects_of_nodes(document, new_objects):
    """The new object of each node (None where there is none), by name: Blender's importer
    names them after their nodes, in node order, where a name is taken or too long making it
    unique (".001") or cutting it."""
    free = list(new_objects)
    out = []
    for node in document.get("nodes", []):
        name = node.get("name", "")
        found = next((o for o in free if o.name == name), None)
        if found is None:
            found = next((o for o in free if same_model_name(o.name, name)), None)
        if found is not None:
            free.remove(found)
        out.append(found)
    return out


def same_model_name(blender_name, model_name):
    """Whether a Blender name is what Blender makes of a model name."""
    if not model_name:
        return False
    base = blender_name
    if len(base) > 4 and base[-4] == "." and base[-3:].isdigit():
        base = base[:-4]
    return base == model_name or (len(model_name.encode()) > 63 and model_name.startswith(base))


def keep_model_order(document, binary, new_objects):
    nodes = document.get("nodes", [])
    for index, (node, obj) in enumerate(zip(nodes, objects_of_nodes(document, new_objects))):
        if obj is None or "kind" not in (node.get("extras") or {}):
            continue
        if obj.name != node.get("name"):
            obj[MODEL_NAME] = node["name"]
        obj[ORDER] = index
        if obj.type == "MESH" and "mesh" in node:
            keep_face_material_ids(document, binary, document["meshes"][node["mesh"]], obj.data)


def keep_face_material_ids(document, binary, gltf_mesh, mesh):
    """One material slot for each face material id, in the order of the ids, each with the
    material of its faces; SLOT_IDS lists the slots' ids. A primitive names its faces' one id
    in its extras (materialId), or its vertices carry their faces' ids (_MATERIAL_ID, the id's
    32 bits as two unsigned shorts, the low half first)."""
    face_ids = []
    for p in gltf_mesh.get("primitives", []):
        extras = p.get("extras") or {}
        count = triangle_count(document, p)
        if count is None:
            return
        if isinstance(extras.get("materialId"), int):
            face_ids.extend([extras["materialId"]] * count)
            continue
        if "_MATERIAL_ID" not in p.get("attributes", {}):
            return
        halves = accessor_values(document, binary, p["attributes"]["_MATERIAL_ID"])
        indices = accessor_values(document, binary, p["indices"])
        if halves is None or indices is None or any(len(h) != 2 for h in halves[:1]):
            return
        for k in range(0, len(indices) - 2, 3):
            low, high = halves[indices[k][0]]
            bits = low | high << 16
            face_ids.append(bits - (1 << 32) if bits >= 1 << 31 else bits)
    # Blender's importer makes the faces of the primitives in their order.
    if len(face_ids) != len(mesh.polygons):
        return
    slots = sorted(set(face_ids))
    materials = {}
    for polygon, face_id in zip(mesh.polygons, face_ids):
        if face_id not in materials:
            index = polygon.material_index
            materials[face_id] = mesh.materials[index] if index < len(mesh.materials) else None
    mesh.materials.clear()
    for face_id in slots:
        mesh.materials.append(materials.get(face_id))
    place = {face_id: k for k, face_id in enumerate(slots)}
    mesh.polygons.foreach_set("material_index", [place[i] for i in face_ids])
    mesh[SLOT_IDS] = slots


def triangle_count(document, primitive):
    """The triangles of an indexed triangle list; None for other primitives."""
    if primitive.get("mode", 4) != 4 or "indices" not in primitive:
        return None
    return document["accessors"][primitive["indices"]]["count"] // 3


def accessor_values(document, binary, index):
    """An accessor of floats or indices as a list of tuples (one a element), from the .glb's
    binary chunk; None for what this reader does not take (sparse, normalised, strided)."""
    accessor = document["accessors"][index]
    width = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4}.get(accessor.get("type"))
    code = {5126: "f", 5125: "I", 5123: "H", 5121: "B"}.get(accessor.get("componentType"))
    if width is None or code is None or "sparse" in accessor or accessor.get("normalized") or \
            "bufferView" not in accessor:
        return None
    view = document["bufferViews"][accessor["bufferView"]]
    size = struct.calcsize("<" + code)
    if view.get("byteStride", width * size) != width * size or view.get("buffer", 0) != 0:
        return None
    start = 8 + view.get("byteOffset", 0) + accessor.get("byteOffset", 0)
    count = accessor["count"]
    flat = struct.unpack_from("<%d%s" % (count * width, code), binary, start)
    return [flat[i:i + width] for i in range(0, len(flat), width)]


def corner_values(document, binary, gltf_mesh, attribute):
    """An attribute of a mesh's primitives at each corner of their triangles, in the order of
    Blender's loops (the faces of the primitives in turn); None where it cannot be read."""
    out = []
    for p in gltf_mesh.get("primitives", []):
        if attribute not in p.get("attributes", {}) or triangle_count(document, p) is None:
            return None
        values = accessor_values(document, binary, p["attributes"][attribute])
        indices = accessor_values(document, binary, p["indices"])
        if values is None or indices is None:
            return None
        out.extend(values[i[0]] for i in indices)
    return out


def exact_colours(document, binary, gltf_mesh, mesh):
    """Blender's glTF importer keeps vertex colours as bytes; the model's are floats. The first
    colour layer is made again as floats with the file's values."""
    colours = corner_values(document, binary, gltf_mesh, "COLOR_0")
    if colours is None or len(colours) != len(mesh.loops) or not mesh.color_attributes:
        return
    name = mesh.color_attributes[0].name
    mesh.color_attributes.remove(mesh.color_attributes[0])
    layer = mesh.color_attributes.new(name, "FLOAT_COLOR", "CORNER")
    flat = []
    for c in colours:
        flat.extend((c[0], c[1], c[2], c[3] if len(c) > 3 else 1.0))
    layer.data.foreach_set("color", flat)
    mesh.color_attributes.active_color = layer
    mesh.color_attributes.render_color_index = mesh.color_attributes.find(name)


def merge_equal_positions(mesh):
    """Joins the vertices that glTF kept apart for their other attributes, as the model's one
    vertex list: exactly equal positions only. The corners keep their normals, texture
    coordinates and colours."""
    import bmesh
    if hasattr(mesh, "calc_normals_split"):
        mesh.calc_normals_split()
    normals = [tuple(loop.normal) for loop in mesh.loops]
    bm = bmesh.new()
    bm.from_mesh(mesh)
    first = {}
    targets = {}
    for v in bm.verts:
        kept = first.setdefault(tuple(v.co), v)
        if kept is not v:
            targets[v] = kept
    if targets:
        bmesh.ops.weld_verts(bm, targetmap=targets)
    bm.to_mesh(mesh)
    bm.free()
    if len(mesh.loops) == len(normals):
        if hasattr(mesh, "use_auto_smooth"):
            mesh.use_auto_smooth = True
        mesh.normals_split_custom_set(normals)


def import_gmf(context, filepath, report, folder="", lighting="MODEL", answer_yes=False,
               merge_vertices=True):
    """Imports a binary or text model into the current scene; returns the new objects."""
    binary = programs.is_binary_model(filepath)
    belmire = None if binary else programs.find_program("belmire", folder)
    ardune = programs.find_program("ardune", folder)
    with tempfile.TemporaryDirectory(prefix="gmf-import-") as scratch:
        model = filepath
        if not binary:
            model = os.path.join(scratch, "model.gmf")
            for line in programs.run_checked(
                    belmire, ["--quiet", "--yes" if answer_yes else "--no", filepath, model],
                    "compiling " + filepath):
                report({"WARNING"}, "belmire: " + line)
        glb = os.path.join(scratch, "model.glb")
        for line in programs.run_checked(ardune, ["--quiet", "--gltf", model, glb],
                                         "converting " + filepath + " to glTF"):
            report({"WARNING"}, "ardune: " + line)
        document, binary = read_glb(glb)
        objects_before = set(bpy.data.objects)
        materials_before = set(bpy.data.materials)
        prepare_numpy()
        call_operator(bpy.ops.import_scene.gltf, "Blender's glTF import", filepath=glb,
                      merge_vertices=False, import_shading="NORMALS",
                      import_pack_images=False, **lighting_option(
                          bpy.ops.import_scene.gltf, "COMPAT" if lighting == "MODEL" else lighting))
    new_objects = [o for o in bpy.data.objects if o not in objects_before]
    new_materials = [m for m in bpy.data.materials if m not in materials_before]
    if lighting == "MODEL":
        for obj in new_objects:
            if is_model_light(obj):
                show_light_as_in_model(obj)
    add_unused_materials(document, new_materials)
    keep_model_order(document, binary, new_objects)
    for node, obj in zip(document.get("nodes", []), objects_of_nodes(document, new_objects)):
        if obj is None or obj.type != "MESH" or "mesh" not in node or obj.data.users > 1:
            continue
        exact_colours(document, binary, document["meshes"][node["mesh"]], obj.data)
        if merge_vertices:
            merge_equal_positions(obj.data)
    return new_objects


HALF_SQRT2 = math.sqrt(0.5)


class CornerColoursUnshuffled:
    """Blender 3.4's glTF exporter reads colours kept per face corner at the place of the
    corner's vertex instead of the corner's own (fixed in 3.5), and so writes other corners'
    colours. While it exports, each mesh with such colours is replaced by a copy with one
    vertex for each corner, where the two places are the same; the copy has the same faces,
    positions, corner normals, texture coordinates, colours and materials, and belmire joins
    its equal positions again."""

    def __init__(self, objects):
        self.swapped = []
        if bpy.app.version >= (3, 5, 0):
            return
        for obj in objects:
            mesh = obj.data if obj.type == "MESH" else None
            if mesh is None or mesh.shape_keys or not any(
                    a.domain == "CORNER" for a in mesh.color_attributes):
                continue
            self.swapped.append((obj, mesh))

    def __enter__(self):
        for obj, mesh in self.swapped:
            obj.data = corner_per_vertex_copy(mesh)
        return self

    def __exit__(self, *exc):
        for obj, mesh in self.swapped:
            copy = obj.data
            obj.data = mesh
            bpy.data.meshes.remove(copy)
        return False


def corner_per_vertex_copy(mesh):
    if hasattr(mesh, "calc_normals_split"):
        mesh.calc_normals_split()
    n = len(mesh.loops)
    corner_vertices = [0] * n
    mesh.loops.foreach_get("vertex_index", corner_vertices)
    positions = []
    for v in corner_vertices:
        positions.extend(mesh.vertices[v].co)
    copy = bpy.data.meshes.new(mesh.name)
    copy.vertices.add(n)
    copy.vertices.foreach_set("co", positions)
    copy.loops.add(n)
    copy.loops.foreach_set("vertex_index", list(range(n)))
    copy.polygons.add(len(mesh.polygons))
    starts = [0] * len(mesh.polygons)
    totals = [0] * len(mesh.polygons)
    materials = [0] * len(mesh.polygons)
    mesh.polygons.foreach_get("loop_start", starts)
    mesh.polygons.foreach_get("loop_total", totals)
    mesh.polygons.foreach_get("material_index", materials)
    copy.polygons.foreach_set("loop_start", starts)
    try:
        copy.polygons.foreach_set("loop_total", totals)
    except (AttributeError, TypeError, RuntimeError):
        pass  # read-only where Blender derives it from the starts
    copy.polygons.foreach_set("material_index", materials)
    for mat in mesh.materials:
        copy.materials.append(mat)
    for layer in mesh.uv_layers:
        uvs = [0.0] * (2 * n)
        layer.data.foreach_get("uv", uvs)
        copy.uv_layers.new(name=layer.name).data.foreach_set("uv", uvs)
    for layer in mesh.color_attributes:
        size = n if layer.domain == "CORNER" else len(mesh.vertices)
        colours = [0.0] * (4 * size)
        layer.data.foreach_get("color", colours)
        if layer.domain != "CORNER":
            colours = [colours[4 * v + k] for v in corner_vertices for k in range(4)]
        copy.color_attributes.new(layer.name, layer.data_type, "CORNER").data.foreach_set(
            "color", colours)
    if mesh.color_attributes.render_color_index >= 0:
        copy.color_attributes.render_color_index = mesh.color_attributes.render_color_index
    for key in mesh.keys():
        copy[key] = mesh[key]
    copy.update(calc_edges=True)
    normals = [tuple(loop.normal) for loop in mesh.loops]
    if hasattr(copy, "use_auto_smooth"):
        copy.use_auto_smooth = True
    copy.normals_split_custom_set(normals)
    return copy


def base_colour(mat):
    if mat.use_nodes and mat.node_tree:
        principled = next((n for n in mat.node_tree.nodes if n.type == "BSDF_PRINCIPLED"), None)
        if principled is not None:
            return list(principled.inputs["Base Color"].default_value)
    return list(mat.diffuse_color)


def adjust_exported(document, use_selection):
    """Blender's glTF as belmire should read it: the model's object order and face material
    ids back from the custom properties that keep them (which then leave the file), the
    model's root turn exact again (Blender keeps rotations as 32-bit floats), and the model's
    materials that no mesh uses, which Blender's exporter leaves out."""
    nodes = document.get("nodes", [])
    meshes = document.get("meshes", [])
    for node in nodes:
        obj = bpy.data.objects.get(node.get("name", ""))
        if obj is not None and obj.type == "MESH" and "mesh" in node and SLOT_IDS in obj.data:
            ids = list(obj.data[SLOT_IDS])
            used = sorted({p.material_index for p in obj.data.polygons})
            primitives = meshes[node["mesh"]].get("primitives", [])
            if len(used) == len(primitives):
                for slot, primitive in zip(used, primitives):
                    extras = primitive.setdefault("extras", {})
                    extras["materialId"] = ids[slot] if slot < len(ids) else slot
        extras = node.get("extras") or {}
        model_name = extras.get(MODEL_NAME)
        if isinstance(model_name, str) and same_model_name(node.get("name", ""), model_name):
            node["name"] = model_name
        if "scenes" in extras and "version" in extras:
            r = node.get("rotation")
            turn = [-HALF_SQRT2, 0.0, 0.0, HALF_SQRT2]
            if r and all(abs(a - b) < 1e-6 for a, b in zip(r, turn)) and \
                    all(abs(t) < 1e-9 for t in node.get("translation", [0, 0, 0])) and \
                    all(abs(k - 1) < 1e-6 for k in node.get("scale", [1, 1, 1])):
                node["rotation"] = turn
                node.pop("translation", None)
                node.pop("scale", None)
    order = {i: (0 if "scenes" in (n.get("extras") or {}) else 1,
                 (n.get("extras") or {}).get(ORDER, float("inf")), i) for i, n in enumerate(nodes)}
    for holder in nodes + meshes:
        extras = holder.get("extras")
        if isinstance(extras, dict):
            extras.pop(ORDER, None)
            extras.pop(SLOT_IDS, None)
            extras.pop(MODEL_NAME, None)
            if not extras:
                del holder["extras"]
    if nodes and "skins" not in document and "animations" not in document:
        new_order = sorted(range(len(nodes)), key=lambda i: order[i])
        place = {old: new for new, old in enumerate(new_order)}
        document["nodes"] = [nodes[i] for i in new_order]
        for node in document["nodes"]:
            if "children" in node:
                node["children"] = [place[c] for c in node["children"]]
        for scene in document.get("scenes", []):
            scene["nodes"] = sorted(place[n] for n in scene.get("nodes", []))
    if not use_selection:
        materials = document.setdefault("materials", [])
        present = {(m.get("extras") or {}).get("refNo") for m in materials}
        unused = [m for m in bpy.data.materials
                  if m.get("refNo") is not None and m.get("refNo") not in present]
        for mat in sorted(unused, key=lambda m: m["refNo"]):
            colour = base_colour(mat)
            materials.append({
                "name": mat.name,
                "pbrMetallicRoughness": {"baseColorFactor": colour[:4], "metallicFactor": 0.0,
                                         "roughnessFactor": 1.0},
                "extras": {k: plain(mat[k]) for k in mat.keys()},
            })
        if not materials:
            del document["materials"]


def text_path_beside(filepath):
    stem, ext = os.path.splitext(filepath)
    return stem + ".txt" + (ext or ".gmf")


def export_gmf(context, filepath, report, folder="", lighting="MODEL", use_selection=False,
               write_text=False, answer_yes=False):
    """Exports the scene (or the selected objects) to a binary model, and its text beside it
    when write_text is set."""
    belmire = programs.find_program("belmire", folder)
    ardune = programs.find_program("ardune", folder) if write_text else None
    if not programs.has_option(belmire, "--gltf"):
        raise ProgramError(
            "The belmire in use (%s) has no --gltf option, so it cannot turn Blender's glTF "
            "into a GMF model. Install a newer gmf-tools, or set the folder of one in the "
            "add-on's preferences." % belmire)
    if lighting == "MODEL":
        for obj in context.scene.objects:
            if is_model_light(obj):
                keep_light_edits(obj)
    for mat in bpy.data.materials:
        keep_material_edits(mat)
    with tempfile.TemporaryDirectory(prefix="gmf-export-") as scratch:
        glb = os.path.join(scratch, "model.glb")
        exported = [o for o in context.scene.objects if not use_selection or o.select_get()]
        with CornerColoursUnshuffled(exported):
            call_operator(bpy.ops.export_scene.gltf, "Blender's glTF export", filepath=glb,
                          export_format="GLB", export_extras=True, use_selection=use_selection,
                          export_lights=True, export_cameras=False, export_yup=True,
                          export_apply=True, export_colors=True, export_attributes=True,
                          export_vertex_color="ACTIVE", export_animations=False,
                          export_materials="EXPORT", **lighting_option(
                              bpy.ops.export_scene.gltf,
                              "COMPAT" if lighting == "MODEL" else lighting))
        document, rest = read_glb(glb)
        adjust_exported(document, use_selection)
        write_glb(glb, document, rest)
        for line in programs.run_checked(
                belmire, ["--quiet", "--yes" if answer_yes else "--no", "--gltf", glb, filepath],
                "converting Blender's glTF to " + filepath):
            report({"WARNING"}, "belmire: " + line)
    if write_text:
        text = text_path_beside(filepath)
        for line in programs.run_checked(ardune, ["--quiet", filepath, text],
                                         "writing the text form " + text):
            report({"WARNING"}, "ardune: " + line)
