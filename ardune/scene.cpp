#include "ardune/decompiler.h"

namespace ardune {

void decompileScene(Decompiler& d, const model::Scene& s) {
    TextWriter& out = d.out;
    out.put("*SCENE\n{\n");
    out.line<"\t*SCENE_FILENAME\t%s\n">(0, s.fileName);
    out.line<"\t*SCENE_FIRSTFRAME\t%i\n">(0, s.firstFrame);
    out.line<"\t*SCENE_LASTFRAME\t%i\n">(0, s.lastFrame);
    out.line<"\t*SCENE_FRAMESPEED\t%i\n">(0, s.frameSpeed);
    out.line<"\t*SCENE_TICKSPERFRAME\t%i\n">(0, s.ticksPerFrame);
    out.line<"\t*SCENE_BACKGROUND_STATIC\t%s\n">(0, view(colourText(s.background)));
    out.line<"\t*SCENE_AMBIENT_STATIC\t%s\n">(0, view(colourText(s.ambient)));
    out.put("}\n");
}

}  // namespace ardune
