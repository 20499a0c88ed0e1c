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
    out.line<"*LIGHT_TYPE\t%s\n">(2, lightTypeWord(l.type));
    out.line<"*LIGHT_SHADOWS\t%s\n">(2, lightShadowsWord(l.shadows));
    out.line<"*LIGHT_USELIGHT\t%i\n">(2, l.useLight);
    // The spot shape has no field: every light is a circle.
    out.line<"*LIGHT_SPOTSHAPE\tCircle\n">(2);
    out.line<"*LIGHT_COLOR\t%s\n">(2, view(colourText(l.colour)));
    out.line<"*LIGHT_INTENS\t%f\n">(2, l.intensity);
    out.line<"*LIGHT_ASPECT\t%f\n">(2, l.aspect);
    out.line<"*LIGHT_ATTNSTART\t%f\n">(2, l.attnStart);
    out.line<"*LIGHT_ATTNEND\t%f\n">(2, l.attnEnd);
    out.line<"*LIGHT_TDIST\t%f\n">(2, l.tdist);
    out.line<"*USE FAR ATTENUATION\t%i\n">(2, l.useFarAttenuation);
    out.line<"}\n">(1);
}

void decompileAttachmentPt(Decompiler& d, const model::AttachmentPt& a) {
    TextWriter& out = d.out;
    openNamedBlock(out, 1, gmf::ChunkType::GMID_ATTACHMENTPT, a.name);
    decompileNodeTM(d, a.tm, 2);
    // Written as stored: line breaks in the text carry on at the start of the next line.
    out.line<"USER DATA\t%s\n">(2, a.userData);
    out.line<"}\n">(1);
}

}  // namespace ardune
