#include "belmire/compiler.h"

namespace belmire {

int readScene(Compiler& c) {
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::SCENE);
    readNothing(c, "*SCENE");
    openBracket(c);
    std::string_view fileName = readString(c, "*SCENE_FILENAME");
    std::int32_t firstFrame = readInt(c, "*SCENE_FIRSTFRAME");
    std::int32_t lastFrame = readInt(c, "*SCENE_LASTFRAME");
    std::int32_t frameSpeed = readInt(c, "*SCENE_FRAMESPEED");
    std::int32_t ticksPerFrame = readInt(c, "*SCENE_TICKSPERFRAME");
    Rgb background = readRGB(c, "*SCENE_BACKGROUND_STATIC");
    Rgb ambient = readRGB(c, "*SCENE_AMBIENT_STATIC");

    // The payload goes out in one piece once every line has been read.
    c.out.writeString(fileName);
    c.out.writeInt32(firstFrame);
    c.out.writeInt32(lastFrame);
    c.out.writeInt32(frameSpeed);
    c.out.writeInt32(ticksPerFrame);
    c.out.writeRGB(background);
    c.out.writeRGB(ambient);
    c.out.endChunk(chunk);
    closeBracket(c, "readScene");
    return 0;
}

}  // namespace belmire
