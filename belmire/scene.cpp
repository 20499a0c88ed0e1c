#include "belmire/compiler.h"

namespace belmire {

void readScene(Compiler& c) {
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::SCENE);
    readNothing(c, "*SCENE");
    openBracket(c);
    c.out.writeString(readString(c, "*SCENE_FILENAME"));
    c.out.writeInt32(readInt(c, "*SCENE_FIRSTFRAME"));
    c.out.writeInt32(readInt(c, "*SCENE_LASTFRAME"));
    c.out.writeInt32(readInt(c, "*SCENE_FRAMESPEED"));
    c.out.writeInt32(readInt(c, "*SCENE_TICKSPERFRAME"));
    c.out.writeRGB(readRGB(c, "*SCENE_BACKGROUND_STATIC"));
    c.out.writeRGB(readRGB(c, "*SCENE_AMBIENT_STATIC"));
    c.out.endChunk(chunk);
    closeBracket(c, "readScene");
}

}  // namespace belmire
