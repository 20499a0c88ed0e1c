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

void decompileLight(Decompiler& d, const model::Light& l) {
    TextWriter& out = d.out;
    openNamedBlock(out, 1, gmf::ChunkType::LIGHT, l.name);
    decompileNodeTM(d, l.tm, 2);
    out.line(2, "*LIGHT_TYPE\t%s\n", lightTypeWord(l.type));
    out.line(2, "*LIGHT_SHADOWS\t%s\n", lightShadowsWord(l.shadows));
    out.line(2, "*LIGHT_USELIGHT\t%i\n", l.useLight);
    // The spot shape has no field: every light is a circle.
    out.line(2, "*LIGHT_SPOTSHAPE\tCircle\n");
    out.line(2, "*LIGHT_COLOR\t%s\n", view(colourText(l.colour)));
    out.line(2, "*LIGHT_INTENS\t%f\n", l.intensity);
    out.line(2, "*LIGHT_ASPECT\t%f\n", l.aspect);
    out.line(2, "*LIGHT_ATTNSTART\t%f\n", l.attnStart);
    out.line(2, "*LIGHT_ATTNEND\t%f\n", l.attnEnd);
    out.line(2, "*LIGHT_TDIST\t%f\n", l.tdist);
    out.line(2, "*USE FAR ATTENUATION\t%i\n", l.useFarAttenuation);
    out.line(1, "}\n");
}

void decompileAttachmentPt(Decompiler& d, const model::AttachmentPt& a) {
    TextWriter& out = d.out;
    openNamedBlock(out, 1, gmf::ChunkType::GMID_ATTACHMENTPT, a.name);
    decompileNodeTM(d, a.tm, 2);
    // Written as stored: line breaks in the text carry on at the start of the next line.
    out.line(2, "USER DATA\t%s\n", a.userData);
    out.line(1, "}\n");
}

}  // namespace ardune
