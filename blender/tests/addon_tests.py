# The add-on's tests, in one Blender process (run by blender/tests/run.sh):
#   blender -b --factory-startup --python-exit-code 1 --python addon_tests.py -- \
#       --programs DIR --examples DIR [--require-export]
# Every check is run and reported; any failure makes the run fail at the end.
import json
import os
import shutil
import subprocess
import sys
import tempfile
import traceback

import addon_utils
import bpy

arguments = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []


def argument(name, default=None):
    return arguments[arguments.index(name) + 1] if name in arguments else default


HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = os.path.abspath(argument("--programs"))
EXAMPLES = os.path.abspath(argument("--examples", os.path.join(HERE, "..", "..", "examples")))
ARDUNE = os.path.join(PROGRAMS, "ardune")
BELMIRE = os.path.join(PROGRAMS, "belmire")
SCRATCH = tempfile.mkdtemp(prefix="gmf-addon-tests-")

sys.path.insert(0, os.path.join(HERE, ".."))
from io_scene_gmf.convert import plain  # noqa: E402 (a custom property as JSON values)
failures = []
current = ["?"]


def check(condition, what):
    if not condition:
        failures.append("%s: %s" % (current[0], what))
        print("FAIL %s: %s" % (current[0], what))
    return condition


def case(function):
    """Runs one group of checks; an exception in it is one failure with its traceback."""
    current[0] = function.__name__
    try:
        function()
        print("ran  %s" % function.__name__)
    except Exception:
        check(False, "raised\n" + traceback.format_exc())
    return function


def path(name):
    return os.path.join(SCRATCH, name)


def program(exe, *args):
    done = subprocess.run([exe] + list(args), stdin=subprocess.DEVNULL, capture_output=True)
    if done.returncode != 0:
        raise AssertionError("%s %s failed: %s%s" % (os.path.basename(exe), " ".join(args),
                                                       done.stdout.decode(), done.stderr.decode()))
    return done.stdout.decode("utf-8", errors="replace")


def info(model):
    return json.loads(program(ARDUNE, "--info", "--json", model))


def text_of(model):
    out = path("text-of.gmf")
    program(ARDUNE, "--quiet", model, out)
    with open(out, encoding="utf-8", errors="replace") as f:
        return f.read()


def compile_text(text_file, name):
    out = path(name)
    program(BELMIRE, "--quiet", "--yes", text_file, out)
    return out


def empty_scene():
    bpy.ops.wm.read_homefile(use_empty=True)


def prefs():
    return bpy.context.preferences.addons["io_scene_gmf"].preferences


def without_nulls(value):
    """glTF's extras as Blender keeps them: no nulls; an empty list may come back as None."""
    if isinstance(value, dict):
        return {k: without_nulls(v) for k, v in value.items() if v is not None and v != []}
    if isinstance(value, list):
        return [without_nulls(v) for v in value]
    return value


def import_model(model, **options):
    empty_scene()
    result = bpy.ops.import_scene.gmf(filepath=model, **options)
    assert result == {"FINISHED"}, result


def export_model(model, **options):
    result = bpy.ops.export_scene.gmf(filepath=model, **options)
    assert result == {"FINISHED"}, result


def error_of(operator, **options):
    """The message of an operator's error report (bpy.ops raises it), or None without one."""
    try:
        operator(**options)
    except RuntimeError as e:
        return str(e)
    return None


class Recorder:
    def __init__(self):
        self.reports = []

    def __call__(self, level, message):
        self.reports.append((set(level), message))


def glb_nodes(model):
    """The node extras of ardune's glTF of a binary model, by node name."""
    from io_scene_gmf import convert
    glb = path("view.glb")
    program(ARDUNE, "--quiet", "--gltf", model, glb)
    document = convert.glb_document(glb)
    return {n.get("name"): n.get("extras", {}) for n in document.get("nodes", [])}, document


# --- the checks ---------------------------------------------------------------------------

module = addon_utils.enable("io_scene_gmf", default_set=True, handle_error=None)
BELMIRE_HAS_GLTF = "--gltf" in program(BELMIRE, "--help").split()


@case
def registers_with_its_menu_entries():
    check(module is not None, "the add-on does not enable")
    check(hasattr(bpy.types, "IMPORT_SCENE_OT_gmf") or "gmf" in dir(bpy.ops.import_scene),
          "no import operator")
    check("gmf" in dir(bpy.ops.export_scene), "no export operator")

    class Layout:
        def __init__(self):
            self.calls = []

        def operator(self, idname, text=""):
            self.calls.append((idname, text))

    class Menu:
        layout = None

    for menu, idname in ((bpy.types.TOPBAR_MT_file_import, "import_scene.gmf"),
                         (bpy.types.TOPBAR_MT_file_export, "export_scene.gmf")):
        entries = []
        for draw in getattr(menu.draw, "_draw_funcs", []):
            if getattr(draw, "__module__", "").startswith("io_scene_gmf"):
                holder = Menu()
                holder.layout = Layout()
                draw(holder, bpy.context)
                entries += holder.layout.calls
        check(entries == [(idname, "GMF model (.gmf)")],
              "%s holds %r, not the GMF entry" % (menu.__name__, entries))
    check(prefs().programs_folder == "", "the programs folder is not empty by default")


def set_programs_folder(folder):
    prefs().programs_folder = folder


set_programs_folder(PROGRAMS)
EXAMPLE_FILES = sorted(f for f in os.listdir(EXAMPLES) if f.endswith(".gmf"))
BINARIES = {}
for name in EXAMPLE_FILES:
    BINARIES[name] = compile_text(os.path.join(EXAMPLES, name), "binary-" + name)

KIND_TYPES = {"GEOMOBJECT": "MESH", "LIGHT": "LIGHT"}


def material_names(materials):
    for m in materials:
        yield m["name"]
        yield from material_names(m["subMaterials"])


def check_imported(model, label):
    summary = info(model)
    nodes, document = glb_nodes(model)
    node_index = {n.get("name"): i for i, n in enumerate(document.get("nodes", []))}
    root_name = summary["scenes"][0]["fileName"]
    root = bpy.data.objects.get(root_name)
    check(root is not None and root.type == "EMPTY", "%s: no root empty %s" % (label, root_name))
    if root is not None:
        check(root.get("version") == summary["version"], "%s: root version" % label)
    objects = [o for o in bpy.data.objects if o is not root]
    check(len(objects) == len(summary["objects"]),
          "%s: %d objects in Blender, --info has %d" % (label, len(objects), len(summary["objects"])))
    for entry in summary["objects"]:
        obj = bpy.data.objects.get(entry["name"])
        if not check(obj is not None, "%s: no object %s" % (label, entry["name"])):
            continue
        what = "%s: %s" % (label, entry["name"])
        check(obj.type == KIND_TYPES.get(entry["kind"], "EMPTY"),
              "%s is a %s for a %s" % (what, obj.type, entry["kind"]))
        check(obj.get("kind") == entry["kind"], "%s: kind property %r" % (what, obj.get("kind")))
        parent = entry["parent"] if entry["parent"] and entry["parent"] in bpy.data.objects else root_name
        check(obj.parent is not None and obj.parent.name == parent,
              "%s: parent %s, expected %s" % (what, obj.parent and obj.parent.name, parent))
        if entry["mesh"]:
            check(len(obj.data.vertices) == entry["mesh"]["vertices"],
                  "%s: %d vertices, --info has %d" % (what, len(obj.data.vertices),
                                                      entry["mesh"]["vertices"]))
            check(len(obj.data.polygons) == entry["mesh"]["faces"],
                  "%s: %d faces, --info has %d" % (what, len(obj.data.polygons),
                                                   entry["mesh"]["faces"]))
        props = {k: plain(obj[k]) for k in obj.keys() if k not in ("objectOrder", "modelName")}
        check(obj.get("objectOrder") == node_index[entry["name"]],
              "%s: objectOrder %r, the node is %d" % (what, obj.get("objectOrder"),
                                                    node_index[entry["name"]]))
        extras = without_nulls(nodes.get(entry["name"], {}))
        check(without_nulls(props) == extras,
              "%s: custom properties\n  %r\n  differ from the extras\n  %r" % (what, props, extras))
        if obj.type == "LIGHT":
            from io_scene_gmf import convert
            start = obj["attnStart"] if obj["useFarAttenuation"] else 1.0
            power = obj["intensity"] * 4 * 3.141592653589793 * start ** 2
            check(abs(obj.data.energy - power) <= 1e-3 * power, "%s: power %g, expected %g" %
                  (what, obj.data.energy, power))
            colour = [convert.srgb_to_linear(c) for c in obj["colour"]]
            check(all(abs(a - b) < 1e-5 for a, b in zip(obj.data.color, colour)),
                  "%s: colour %r, expected %r" % (what, tuple(obj.data.color), colour))
            if obj["useFarAttenuation"]:
                check(abs(obj.data.cutoff_distance - obj["attnEnd"]) < 1e-4,
                      "%s: cut off at %g" % (what, obj.data.cutoff_distance))
    names = sorted(material_names(summary["materials"]))
    found = sorted(m.get("name") for m in bpy.data.materials if m.get("refNo") is not None)
    check(found == names, "%s: materials %r, --info has %r" % (label, found, names))
    for material in document.get("materials", []):
        extras = material.get("extras", {})
        match = [m for m in bpy.data.materials if m.get("refNo") == extras.get("refNo")]
        if check(match, "%s: no material %s" % (label, material.get("name"))):
            props = without_nulls({k: plain(match[0][k]) for k in match[0].keys()})
            check(props == without_nulls(extras), "%s: material %s: properties %r differ from %r"
                  % (label, material.get("name"), props, without_nulls(extras)))


@case
def every_example_imports_as_info_gives_it():
    for name in EXAMPLE_FILES:
        for label, model in (("text " + name, os.path.join(EXAMPLES, name)),
                             ("binary " + name, BINARIES[name])):
            import_model(model)
            check_imported(BINARIES[name], label)


@case
def the_gltf_lighting_modes_are_the_gltf_importers():
    nodes, document = glb_nodes(BINARIES["lights.gmf"])
    intensity = document["extensions"]["KHR_lights_punctual"]["lights"][0]["intensity"]
    for mode, power in (("RAW", intensity), ("COMPAT", intensity * 4 * 3.141592653589793)):
        import_model(BINARIES["lights.gmf"], lighting=mode)
        energy = bpy.data.objects["Lamp01"].data.energy
        check(abs(energy - power) <= 1e-5 * max(1, power),
              "%s: power %g, expected %g" % (mode, energy, power))


@case
def a_warning_is_reported_with_the_programs_message():
    from io_scene_gmf import convert
    empty_scene()
    reports = Recorder()
    convert.import_gmf(bpy.context, os.path.join(EXAMPLES, "pivot.gmf"), reports, folder=PROGRAMS)
    warnings = [m for level, m in reports.reports if level == {"WARNING"}]
    check(any("PIVOT constraint is deprecated" in m for m in warnings),
          "belmire's warning is not reported: %r" % reports.reports)
    check(bpy.data.objects.get("SteeringSolver") is not None, "the model was not imported")


def fake_program(folder, name, script):
    os.makedirs(folder, exist_ok=True)
    exe = os.path.join(folder, name)
    with open(exe, "w") as f:
        f.write("#!/bin/sh\n" + script)
    os.chmod(exe, 0o755)
    return exe


@case
def failures_are_reports_not_tracebacks():
    geometry = BINARIES["geometry.gmf"]
    with open(geometry, "rb") as f:
        data = f.read()
    cut = path("cut.gmf")
    with open(cut, "wb") as f:
        f.write(data[:len(data) // 2])
    broken = path("broken.gmf")
    with open(broken, "w") as f:
        f.write("GMA\n*GABRIEL_ASCIIEXPORT\t3\n*SCENE\n{\n")
    other = path("other.gmf")
    with open(other, "w") as f:
        f.write("solid cube\n")
    nowhere = path("no-programs")
    os.makedirs(nowhere, exist_ok=True)
    saved_path = os.environ.get("PATH", "")
    cases = [
        ("a cut binary", cut, PROGRAMS, "Unexpected end of file"),
        ("a broken text", broken, PROGRAMS, "An error has occured!"),
        ("not a model", other, PROGRAMS, "is not a GMF model"),
        ("a missing file", path("missing.gmf"), PROGRAMS, "cannot be read"),
        ("no ardune", geometry, nowhere, "ardune was not found"),
        ("no belmire for a text", os.path.join(EXAMPLES, "geometry.gmf"), nowhere,
         "belmire was not found"),
    ]
    for label, model, folder, expected in cases:
        empty_scene()
        set_programs_folder(folder)
        if folder == nowhere:
            os.environ["PATH"] = nowhere
        try:
            message = error_of(bpy.ops.import_scene.gmf, filepath=model)
        finally:
            os.environ["PATH"] = saved_path
            set_programs_folder(PROGRAMS)
        check(message is not None and expected in message,
              "%s: report %r does not say %r" % (label, message, expected))
        check(message is None or "Traceback" not in message, "%s: a traceback: %s" % (label, message))
        check(len(bpy.data.objects) == 0, "%s: objects were imported" % label)

    # The export's own failures: a belmire without --gltf, and one whose conversion fails.
    export_cases = [
        ("a belmire without --gltf", 'echo "Usage: belmire [options] INPUT OUTPUT"\n',
         "has no --gltf option"),
        ("a failing belmire",
         'if [ "$1" = --help ]; then echo "  --gltf  Read glTF"; exit 0; fi\n'
         'echo "belmire: the glTF has no scene" >&2\nexit 1\n', "the glTF has no scene"),
    ]
    for label, script, expected in export_cases:
        folder = path("fake-" + label.replace(" ", "-"))
        fake_program(folder, "belmire", script)
        empty_scene()
        bpy.ops.mesh.primitive_cube_add()
        target = path("not-written.gmf")
        set_programs_folder(folder)
        try:
            message = error_of(bpy.ops.export_scene.gmf, filepath=target)
        finally:
            set_programs_folder(PROGRAMS)
        check(message is not None and expected in message,
              "%s: report %r does not say %r" % (label, message, expected))
        check(message is None or "Traceback" not in message, "%s: a traceback" % label)
        check(not os.path.exists(target), "%s: a file was written" % label)


@case
def programs_are_found_in_the_preferences_folder_beside_the_addon_and_on_path():
    from io_scene_gmf import programs
    folder = path("found-here")
    exe = fake_program(folder, "ardune", "exit 0\n")
    check(programs.find_program("ardune", folder) == exe, "the preferences folder is not used")
    os.environ["PATH"], saved = folder + os.pathsep + os.environ.get("PATH", ""), os.environ.get(
        "PATH", "")
    try:
        check(programs.find_program("ardune", "") == exe, "PATH is not used")
    finally:
        os.environ["PATH"] = saved
    beside = os.path.join(programs.addon_folder(), "ardune")
    if not os.path.exists(beside):
        shutil.copy(exe, beside)
        try:
            check(programs.find_program("ardune", path("empty")) == beside,
                  "the program beside the add-on is not used")
        finally:
            os.remove(beside)


def export_checked(model, **options):
    export_model(model, **options)
    return model


if not BELMIRE_HAS_GLTF:
    message = "belmire has no --gltf: the export tests do not run"
    if "--require-export" in arguments:
        failures.append(message)
    print("SKIP " + message)
else:
    def through_gltf(model, name):
        """The model after ardune --gltf and belmire --gltf, by the import's own rules."""
        glb = path(name + ".glb")
        program(ARDUNE, "--quiet", "--gltf", model, glb)
        out = path(name + ".direct.gmf")
        program(BELMIRE, "--quiet", "--gltf", glb, out)
        return out

    def same_but_normals(got, expected):
        """The same text, but for the vertex normals, which Blender keeps compressed (two
        16-bit numbers): they need only agree to 1e-4."""
        a, b = got.splitlines(), expected.splitlines()
        if len(a) != len(b):
            return False
        for x, y in zip(a, b):
            if x == y:
                continue
            if "*MESH_VERTEXNORMAL" not in x or x.split()[:2] != y.split()[:2]:
                return False
            if any(abs(float(p) - float(q)) > 1e-4 for p, q in zip(x.split()[2:], y.split()[2:])):
                return False
        return True

    @case
    def import_then_export_gives_back_the_same_model():
        for name in EXAMPLE_FILES:
            import_model(BINARIES[name])
            out = path("again-" + name)
            export_checked(out)
            expected = text_of(through_gltf(BINARIES[name], name))
            got = text_of(out)
            if not check(same_but_normals(got, expected), "%s: another model came back" % name):
                import difflib
                print("".join(list(difflib.unified_diff(expected.splitlines(True),
                                                        got.splitlines(True), "glTF", "Blender"))[:80]))
            with open(out, "rb") as a, open(BINARIES[name], "rb") as b:
                same = a.read() == b.read()
            print("     %s: %s" % (name, "the same bytes" if same else "the same as through glTF"))

    @case
    def names_that_blender_changes_come_back():
        with open(os.path.join(EXAMPLES, "lights.gmf")) as f:
            text = f.read()
        long_name = "Lamp_" + "x" * 70
        text = text.replace("Spare", "Muzzle").replace("Lamp01", long_name)
        source = path("names.txt.gmf")
        with open(source, "w") as f:
            f.write(text)
        model = compile_text(source, "names.gmf")
        import_model(model)
        names = sorted(o.name for o in bpy.data.objects)
        check("Muzzle.001" in names and len(long_name) > max(len(n) for n in names),
              "Blender kept the names: %r" % names)
        out = export_checked(path("names-again.gmf"))
        got = [o["name"] for o in info(out)["objects"]]
        check(got == [long_name, "Muzzle", "Muzzle"], "names after the export: %r" % got)
        check(text_of(out) == text_of(through_gltf(model, "names")), "another model came back")

    @case
    def edits_made_in_blender_arrive_in_the_model():
        import_model(BINARIES["geometry.gmf"])
        lid = bpy.data.objects["Lid"]
        top = max(lid.data.vertices, key=lambda v: (lid.matrix_world @ v.co).z)
        world = lid.matrix_world @ top.co
        world.z += 1.0
        top.co = lid.matrix_world.inverted() @ world
        bpy.data.objects["Base"].name = "Plinth"
        out = export_checked(path("edited-geometry.gmf"))
        summary = info(out)
        check(abs(summary["bounds"]["max"][2] - (1.5 + 1.0)) < 1e-5,
              "the moved vertex: bounds %r" % summary["bounds"])
        names = [(o["name"], o["parent"]) for o in summary["objects"]]
        check(names == [("Plinth", None), ("Lid", "Plinth")], "renamed: %r" % names)

        import_model(BINARIES["physics.gmf"])
        warehouse = bpy.data.objects["Warehouse"]
        lists = plain(warehouse["rigidBodyLists"])
        lists[0][0]["mass"] = 40.5
        warehouse["rigidBodyLists"] = lists
        out = export_checked(path("edited-physics.gmf"))
        check("*MASS\t40.500000" in text_of(out), "the mass did not arrive")

        import_model(BINARIES["lights.gmf"])
        lamp = bpy.data.objects["Lamp01"]
        lamp.data.energy *= 2
        lamp.data.color = (0.0, 1.0, 0.0)
        out = export_checked(path("edited-lights.gmf"), write_text=True)
        text = text_of(out)
        check("*LIGHT_INTENS\t3.000000" in text, "the light's power did not arrive")
        check("*LIGHT_COLOR\t0x00FF00" in text, "the light's colour did not arrive")
        check(os.path.exists(path("edited-lights.txt.gmf")), "no text form beside the model")

    def scene_from_scratch():
        empty_scene()
        red = bpy.data.materials.new("Red")
        red.diffuse_color = (0.8, 0.1, 0.1, 1)
        red.use_nodes = True
        red.node_tree.nodes["Principled BSDF"].inputs["Base Color"].default_value = (0.8, 0.1, 0.1, 1)
        blue = bpy.data.materials.new("Blue")
        blue.use_nodes = True
        blue.node_tree.nodes["Principled BSDF"].inputs["Base Color"].default_value = (0.1, 0.1, 0.8, 1)
        bpy.ops.mesh.primitive_cube_add(location=(0, 0, 1))
        cube = bpy.context.object
        cube.name = "Crate"
        cube.data.materials.append(red)
        bpy.ops.mesh.primitive_uv_sphere_add(segments=8, ring_count=4, location=(3, 0, 1))
        ball = bpy.context.object
        ball.name = "Ball"
        ball.data.materials.append(blue)
        ball.parent = cube
        bpy.ops.object.empty_add(location=(0, 0, 3))
        bpy.context.object.name = "Hook"
        bpy.context.object["userData"] = "handle = top"
        bpy.ops.object.light_add(type="POINT", location=(4, -4, 6))
        bpy.context.object.name = "Sun Lamp"
        return red

    @case
    def a_model_made_in_blender_exports_to_a_model_that_converts_both_ways():
        red = scene_from_scratch()
        out = export_checked(path("scratch.gmf"))
        summary = info(out)
        kinds = sorted((o["kind"], o["name"]) for o in summary["objects"])
        check(("GEOMOBJECT", "Crate") in kinds and ("GEOMOBJECT", "Ball") in kinds,
              "meshes: %r" % kinds)
        check(("LIGHT", "Sun Lamp") in kinds, "light: %r" % kinds)
        check(("GMID_ATTACHMENTPT", "Hook") in kinds, "empty: %r" % kinds)
        names = sorted(material_names(summary["materials"]))
        check("Red" in names and "Blue" in names, "materials: %r" % names)
        text = path("scratch.txt.gmf")
        # Blender's floats are any float: the text keeps them exactly only with --exact-floats.
        program(ARDUNE, "--quiet", "--exact-floats", out, text)
        again = path("scratch-again.gmf")
        program(BELMIRE, "--quiet", "--no", text, again)
        with open(out, "rb") as a, open(again, "rb") as b:
            check(a.read() == b.read(), "the decompiled text compiles to other bytes")

        # A colour changed on a material that came from a model arrives too.
        import_model(out)
        mat = next(m for m in bpy.data.materials if m.get("name") == "Red")
        mat.node_tree.nodes["Principled BSDF"].inputs["Base Color"].default_value = (0, 0, 1, 1)
        mat.diffuse_color = (0, 0, 1, 1)
        edited = export_checked(path("scratch-edited.gmf"))
        check("*MATERIAL_DIFFUSE\t0x0000FF" in text_of(edited).replace(" ", "\t"),
              "the material's colour did not arrive")

    @case
    def the_selection_alone_is_exported():
        scene_from_scratch()
        bpy.ops.object.select_all(action="DESELECT")
        bpy.data.objects["Hook"].select_set(True)
        out = export_checked(path("selection.gmf"), use_selection=True)
        names = [o["name"] for o in info(out)["objects"]]
        check(names == ["Hook"], "selected Hook, exported %r" % names)


shutil.rmtree(SCRATCH, ignore_errors=True)
print("%d failure(s)" % len(failures))
if failures:
    raise SystemExit("the add-on's tests failed:\n" + "\n".join(failures))
