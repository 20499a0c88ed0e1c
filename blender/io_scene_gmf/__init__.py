# GMF models in Blender: File > Import and File > Export through ardune and belmire, which
# convert the model to and from binary glTF for Blender's own glTF importer and exporter.
bl_info = {
    "name": "GMF model format",
    "author": "gmf-tools",
    "version": (1, 0, 0),
    "blender": (3, 4, 0),
    "location": "File > Import > GMF model (.gmf), File > Export > GMF model (.gmf)",
    "description": "Import and export GMF models (binary and text) with ardune and belmire",
    "category": "Import-Export",
}

import bpy
from bpy.props import BoolProperty, EnumProperty, StringProperty
from bpy_extras.io_utils import ExportHelper, ImportHelper

from . import convert, programs

MENU_TEXT = "GMF model (.gmf)"


class GmfPreferences(bpy.types.AddonPreferences):
    bl_idname = __package__

    programs_folder: StringProperty(
        name="Programs folder",
        description="The folder that holds ardune and belmire; when empty, or when they are not "
        "there, they are looked for beside the add-on and on PATH",
        subtype="DIR_PATH",
        default="")

    def draw(self, context):
        self.layout.prop(self, "programs_folder")
        for program in programs.PROGRAMS:
            try:
                where = programs.find_program(program, self.programs_folder)
            except programs.ProgramError:
                where = "not found"
            self.layout.label(text="%s: %s" % (program, where))


def preferences_folder(context):
    addon = context.preferences.addons.get(__package__)
    return addon.preferences.programs_folder if addon else ""


def run_reported(operator, work):
    """Runs work(report); a failure becomes an error in the report area, never a traceback."""
    try:
        work(operator.report)
    except programs.ProgramError as e:
        operator.report({"ERROR"}, str(e))
        return {"CANCELLED"}
    except Exception as e:  # anything else is still said in one line, and the file is left alone
        operator.report({"ERROR"}, "The GMF %s failed: %s: %s" %
                        (operator.what, type(e).__name__, e))
        return {"CANCELLED"}
    return {"FINISHED"}


class ImportGMF(bpy.types.Operator, ImportHelper):
    """Load a GMF model (binary or text)"""
    bl_idname = "import_scene.gmf"
    bl_label = "Import GMF"
    bl_options = {"REGISTER", "UNDO", "PRESET"}
    what = "import"

    filename_ext = ".gmf"
    filter_glob: StringProperty(default="*.gmf", options={"HIDDEN"})

    lighting: EnumProperty(name="Lighting", items=convert.LIGHTING_MODES, default="MODEL",
                           description="How the model's lights become Blender's lights")
    merge_vertices: BoolProperty(
        name="Merge Vertices", default=True,
        description="Join the corners that glTF keeps apart, so that a mesh has its model's "
        "vertices")
    answer_yes: BoolProperty(
        name="Continue Past Questions", default=False,
        description="Where belmire asks about a fault in a text model, go on (as --yes) "
        "instead of stopping (as --no)")

    def execute(self, context):
        return run_reported(self, lambda report: convert.import_gmf(
            context, self.filepath, report, folder=preferences_folder(context),
            lighting=self.lighting, answer_yes=self.answer_yes,
            merge_vertices=self.merge_vertices))


class ExportGMF(bpy.types.Operator, ExportHelper):
    """Save the scene as a GMF model"""
    bl_idname = "export_scene.gmf"
    bl_label = "Export GMF"
    bl_options = {"PRESET"}
    what = "export"

    filename_ext = ".gmf"
    filter_glob: StringProperty(default="*.gmf", options={"HIDDEN"})

    use_selection: BoolProperty(name="Selected Objects", default=False,
                                description="Export the selected objects only")
    write_text: BoolProperty(
        name="Write Text Form", default=False,
        description="Also write the model's text form beside it (NAME.txt.gmf)")
    lighting: EnumProperty(name="Lighting", items=convert.LIGHTING_MODES, default="MODEL",
                           description="How Blender's lights become the model's lights")
    answer_yes: BoolProperty(
        name="Continue Past Questions", default=False,
        description="Where belmire asks about a fault, go on (as --yes) instead of stopping")

    def execute(self, context):
        return run_reported(self, lambda report: convert.export_gmf(
            context, self.filepath, report, folder=preferences_folder(context),
            lighting=self.lighting, use_selection=self.use_selection,
            write_text=self.write_text, answer_yes=self.answer_yes))


def menu_import(self, context):
    self.layout.operator(ImportGMF.bl_idname, text=MENU_TEXT)


def menu_export(self, context):
    self.layout.operator(ExportGMF.bl_idname, text=MENU_TEXT)


CLASSES = (GmfPreferences, ImportGMF, ExportGMF)


def register():
    for c in CLASSES:
        bpy.utils.register_class(c)
    bpy.types.TOPBAR_MT_file_import.append(menu_import)
    bpy.types.TOPBAR_MT_file_export.append(menu_export)


def unregister():
    bpy.types.TOPBAR_MT_file_export.remove(menu_export)
    bpy.types.TOPBAR_MT_file_import.remove(menu_import)
    for c in reversed(CLASSES):
        bpy.utils.unregister_class(c)
