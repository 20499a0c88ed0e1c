#!/usr/bin/env bash
# Renders a model (binary or text) in Blender, imported by the add-on in blender/, with the
# Workbench engine and no display, to a PNG picture:
#   bash scripts/blender_picture.sh MODEL.gmf PICTURE.png [WIDTH,HEIGHT]
# Uses this tree's programs (build/release, built when missing, or GMF_PROGRAMS=DIR) and
# Debian's blender (installed when missing).
set -euo pipefail
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 MODEL.gmf PICTURE.png [WIDTH,HEIGHT]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
model=$(realpath "$1")
picture=$(realpath -m "$2")
resolution=${3:-800,450}
programs=${GMF_PROGRAMS:-$root/build/release}
bash "$root/scripts/deps.sh" blender python3-numpy
[ -x "$programs/ardune" ] || bash "$root/scripts/build.sh" release ardune belmire >/dev/null
# Blender started from a pyenv Python would take that one's library: its variables and
# folders are dropped.
PATH=$(printf '%s' "$PATH" | tr ':' '\n' | grep -v '/\.pyenv/' | paste -sd: -)
export PATH
for name in $(env | sed -n 's/^\(PYENV[A-Za-z_]*\)=.*/\1/p'); do unset "$name"; done
unset PYTHONHOME PYTHONPATH
log=$(mktemp)
trap '[ -n "${GMF_KEEP_LOG:-}" ] && cat "$log"; rm -f "$log"' EXIT
blender -b --factory-startup --python-exit-code 1 --python-expr "
import sys, math, addon_utils, bpy
from mathutils import Vector
sys.path.insert(0, '$root/blender')
addon_utils.enable('io_scene_gmf', default_set=True, handle_error=None)
bpy.context.preferences.addons['io_scene_gmf'].preferences.programs_folder = '$programs'
bpy.ops.wm.read_homefile(use_empty=True)
assert bpy.ops.import_scene.gmf(filepath='$model') == {'FINISHED'}
bpy.context.view_layer.update()
meshes = [o for o in bpy.data.objects if o.type == 'MESH']
if not meshes:
    sys.exit('$1 has no geometry to draw')
corners = [o.matrix_world @ Vector(c) for o in meshes for c in o.bound_box]
low = Vector(map(min, *corners)); high = Vector(map(max, *corners))
centre = (low + high) / 2; size = max((high - low).length, 1e-3)
scene = bpy.context.scene
camera = bpy.data.objects.new('Camera', bpy.data.cameras.new('Camera'))
scene.collection.objects.link(camera)
scene.camera = camera
camera.location = centre + Vector((1.1, -1.6, 0.9)).normalized() * size * 2.4
camera.rotation_euler = (centre - camera.location).to_track_quat('-Z', 'Y').to_euler()
camera.data.lens = 45
width, height = (int(v) for v in '$resolution'.split(','))
scene.render.resolution_x, scene.render.resolution_y = width, height
scene.render.resolution_percentage = 100
scene.render.engine = 'BLENDER_WORKBENCH'
shading = scene.display.shading
shading.light = 'STUDIO'
shading.color_type = 'VERTEX' if any(o.data.color_attributes for o in meshes) else 'MATERIAL'
shading.show_cavity = True
shading.show_object_outline = True
scene.render.film_transparent = False
scene.render.dither_intensity = 0
world = bpy.data.worlds.new('World'); scene.world = world
world.color = (0.75, 0.77, 0.8)
scene.view_settings.view_transform = 'Standard'
scene.render.image_settings.file_format = 'PNG'
scene.render.image_settings.color_mode = 'RGB'
scene.render.image_settings.compression = 100
scene.render.filepath = '$picture'
bpy.ops.render.render(write_still=True)
" >"$log" 2>&1 || {
  grep -v '^Data are loaded\|^glTF import finished' "$log" >&2
  exit 1
}
echo "$picture"
