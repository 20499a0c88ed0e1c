#include "ardune/decompiler.h"

namespace ardune {
namespace {

// Word tables: each code outside a table shows the table's default word.
std::string_view lightTypeWord(std::int32_t code) {
    return code == 0 ? "Omni" : "Other";
}

std::string_view lightShadowsWord(std::int32_t code) {
    return code == 2 ? "Raytraced" : "Other";
}

}  // namespace

void decompileLight(Decompiler& d) {
    d.in.skipChunkHeader("the LIGHT chunk header");
    d.out.line(1, "*LIGHT\n");
    d.out.line(1, "{\n");
    std::optional<std::string_view> name = d.in.readBinOptionalString("the LIGHT *NODE_NAME");
    if (name) {
        d.out.line(2, "*NODE_NAME\t%s\n", *name);
        d.progress("Decompiling LIGHT %s..\n", *name);
    } else {
        d.out.line(2, "*NODE_NAME\t(null)\n");
        d.progress("Decompiling LIGHT...\n");
    }
    decompileNodeTM(d, 2);
    d.in.readBinBytes(4, "the LIGHT reserved word");
    std::int32_t type = d.in.readInt32("*LIGHT_TYPE");
    d.out.line(2, "*LIGHT_TYPE\t%s\n", lightTypeWord(type));
    std::int32_t shadows = d.in.readInt32("*LIGHT_SHADOWS");
    d.out.line(2, "*LIGHT_SHADOWS\t%s\n", lightShadowsWord(shadows));

    std::int32_t useLight = d.in.readInt32("*LIGHT_USELIGHT");
    ColourText colour = d.in.readBinRGB("*LIGHT_COLOR");
    float intensity = d.in.readFloat32("*LIGHT_INTENS");
    float aspect = d.in.readFloat32("*LIGHT_ASPECT");
    d.in.readBinBytes(8, "the LIGHT reserved words");
    float attnStart = d.in.readFloat32("*LIGHT_ATTNSTART");
    float attnEnd = d.in.readFloat32("*LIGHT_ATTNEND");
    float tdist = d.in.readFloat32("*LIGHT_TDIST");
    std::int32_t useFarAttenuation = d.in.readInt32("*USE FAR ATTENUATION");

    d.out.line(2, "*LIGHT_USELIGHT\t%i\n", useLight);
    // The spot shape has no field: every light is a circle.
    d.out.line(2, "*LIGHT_SPOTSHAPE\tCircle\n");
    d.out.line(2, "*LIGHT_COLOR\t%s\n", view(colour));
    d.out.line(2, "*LIGHT_INTENS\t%f\n", intensity);
    d.out.line(2, "*LIGHT_ASPECT\t%f\n", aspect);
    d.out.line(2, "*LIGHT_ATTNSTART\t%f\n", attnStart);
    d.out.line(2, "*LIGHT_ATTNEND\t%f\n", attnEnd);
    d.out.line(2, "*LIGHT_TDIST\t%f\n", tdist);
    d.out.line(2, "*USE FAR ATTENUATION\t%i\n", useFarAttenuation);
    d.out.line(1, "}\n");
    d.progress("\n");
}

void decompileAttachmentPt(Decompiler& d) {
    d.in.skipChunkHeader("the GMID_ATTACHMENTPT chunk header");
    d.out.line(1, "*GMID_ATTACHMENTPT\n");
    d.out.line(1, "{\n");
    std::optional<std::string_view> name = d.in.readBinOptionalString("the GMID_ATTACHMENTPT *NODE_NAME");
    if (name) {
        d.out.line(2, "*NODE_NAME\t%s\n", *name);
        d.progress("Decompiling GMID_ATTACHMENTPT %s...\n", *name);
    } else {
        d.out.line(2, "*NODE_NAME\t(null)\n");
        d.progress("Decompiling GMID_ATTACHMENTPT...\n");
    }
    decompileNodeTM(d, 2);
    // Written as stored: line breaks in the text carry on at the start of the next line.
    std::string_view userData = d.in.readBinString("USER DATA");
    d.out.line(2, "USER DATA\t%s\n", userData);
    d.out.line(1, "}\n");
    d.progress("\n");
}

}  // namespace ardune
