#include "ardune/decompiler.h"

namespace ardune {

void decompileScene(Decompiler& d) {
    d.in.skipChunkHeader("the SCENE chunk header");
    std::string_view fileName = d.in.readBinString("*SCENE_FILENAME");
    d.progress("Decompiling SCENE %s...\n\n", fileName);
    std::int32_t firstFrame = d.in.readInt32("*SCENE_FIRSTFRAME");
    std::int32_t lastFrame = d.in.readInt32("*SCENE_LASTFRAME");
    std::int32_t frameSpeed = d.in.readInt32("*SCENE_FRAMESPEED");
    std::int32_t ticksPerFrame = d.in.readInt32("*SCENE_TICKSPERFRAME");
    ColourText background = d.in.readBinRGB("*SCENE_BACKGROUND_STATIC");
    ColourText ambient = d.in.readBinRGB("*SCENE_AMBIENT_STATIC");

    // The block is written only once all of its fields have been read.
    d.out.put("*SCENE\n{\n");
    d.out.format("\t*SCENE_FILENAME\t%s\n", fileName);
    d.out.format("\t*SCENE_FIRSTFRAME\t%i\n", firstFrame);
    d.out.format("\t*SCENE_LASTFRAME\t%i\n", lastFrame);
    d.out.format("\t*SCENE_FRAMESPEED\t%i\n", frameSpeed);
    d.out.format("\t*SCENE_TICKSPERFRAME\t%i\n", ticksPerFrame);
    d.out.format("\t*SCENE_BACKGROUND_STATIC\t%s\n", view(background));
    d.out.format("\t*SCENE_AMBIENT_STATIC\t%s\n", view(ambient));
    d.out.put("}\n");
}

}  // namespace ardune
