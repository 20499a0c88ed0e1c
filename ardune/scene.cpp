#include "ardune/decompiler.h"

namespace ardune {

void decompileScene(Decompiler& d, const model::Scene& s) {
    TextWriter& out = d.out;
    out.put("*SCENE\n{\n");
    out.format("\t*SCENE_FILENAME\t%s\n", s.fileName);
    out.format("\t*SCENE_FIRSTFRAME\t%i\n", s.firstFrame);
    out.format("\t*SCENE_LASTFRAME\t%i\n", s.lastFrame);
    out.format("\t*SCENE_FRAMESPEED\t%i\n", s.frameSpeed);
    out.format("\t*SCENE_TICKSPERFRAME\t%i\n", s.ticksPerFrame);
    out.format("\t*SCENE_BACKGROUND_STATIC\t%s\n", view(colourText(s.background)));
    out.format("\t*SCENE_AMBIENT_STATIC\t%s\n", view(colourText(s.ambient)));
    out.put("}\n");
}

}  // namespace ardune
