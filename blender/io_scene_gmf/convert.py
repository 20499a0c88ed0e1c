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
    ("SPEC", "Standard (glTF)", "glTF's physical lighting units, as the glTF importer reads them"),
    ("COMPAT", "Unitless (glTF)", "glTF's intensities without units"),
    ("RAW", "Raw (glTF)", "glTF's intensities as Blender's light powers"),
)


def operator_options(operator, wanted):
    """The options of wanted that this Blender's operator has: the glTF add-on's options differ
    between releases (export_colors became export_vertex_color, for instance)."""
    known = set(operator.get_rna_type().properties.keys())
    return {k: v for k, v in wanted.items() if k in known}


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


def glb_document(path):
    """The JSON part of a .glb file."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 20 or data[:4] != b"glTF":
        raise ProgramError("%s is not a binary glTF file" % path)
    length, kind = struct.unpack_from("<II", data, 12)
    if kind != 0x4E4F534A:
        raise ProgramError("%s does not begin with its JSON chunk" % path)
    return json.loads(data[20:20 + length].decode("utf-8"))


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
        document = glb_document(glb)
        objects_before = set(bpy.data.objects)
        materials_before = set(bpy.data.materials)
        prepare_numpy()
        call_operator(bpy.ops.import_scene.gltf, "Blender's glTF import", filepath=glb,
                      merge_vertices=merge_vertices, import_shading="NORMALS",
                      import_pack_images=False,
                      convert_lighting_mode="COMPAT" if lighting == "MODEL" else lighting)
    new_objects = [o for o in bpy.data.objects if o not in objects_before]
    new_materials = [m for m in bpy.data.materials if m not in materials_before]
    if lighting == "MODEL":
        for obj in new_objects:
            if is_model_light(obj):
                show_light_as_in_model(obj)
    add_unused_materials(document, new_materials)
    return new_objects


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
        call_operator(bpy.ops.export_scene.gltf, "Blender's glTF export", filepath=glb,
                      export_format="GLB", export_extras=True, use_selection=use_selection,
                      export_lights=True, export_cameras=False, export_yup=True,
                      export_apply=True, export_colors=True, export_attributes=True,
                      export_animations=False, export_materials="EXPORT",
                      convert_lighting_mode="COMPAT" if lighting == "MODEL" else lighting)
        for line in programs.run_checked(
                belmire, ["--quiet", "--yes" if answer_yes else "--no", "--gltf", glb, filepath],
                "converting Blender's glTF to " + filepath):
            report({"WARNING"}, "belmire: " + line)
    if write_text:
        text = text_path_beside(filepath)
        for line in programs.run_checked(ardune, ["--quiet", filepath, text],
                                         "writing the text form " + text):
            report({"WARNING"}, "ardune: " + line)
