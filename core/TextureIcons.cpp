#include "core/Texture.h"

// The three pictures of Texture::DrawIcon, drawn for this product on a
// 100 x 100 grid. The renderer fits a path into its box keeping proportions,
// so only the shapes matter, not the grid. Holes are drawn with the opposite
// winding of their outline.

namespace
{
// Icon 1: a plectrum with a round hole near its top.
const char* const kPlectrumPath = "M50 97C36 84 10 52 10 29C10 12 27 4 50 4C73 4 90 12 90 29C90 52 64 84 50 97Z"
                                  "M50 20A10 10 0 1 0 50 40A10 10 0 1 0 50 20Z";

// Icon 20: the product mark, a six-in-line guitar headstock with its pegs
// on one side and the neck running down.
const char* const kHeadstockPath = "M40 99L40 60C40 52 34 48 34 40L34 12C34 5 40 1 48 1L60 1C66 1 70 5 68 11L60 40"
                                   "C58 47 54 52 54 60L54 99Z"
                                   "M20 8A5 5 0 1 0 30 8A5 5 0 1 0 20 8Z"
                                   "M20 19A5 5 0 1 0 30 19A5 5 0 1 0 20 19Z"
                                   "M20 30A5 5 0 1 0 30 30A5 5 0 1 0 20 30Z"
                                   "M20 41A5 5 0 1 0 30 41A5 5 0 1 0 20 41Z"
                                   "M20 52A5 5 0 1 0 30 52A5 5 0 1 0 20 52Z"
                                   "M20 63A5 5 0 1 0 30 63A5 5 0 1 0 20 63Z"
                                   "M30 6H34V10H30ZM30 17H34V21H30ZM30 28H34V32H30ZM30 39H34V43H30Z"
                                   "M30 50H36V54H30ZM30 61H40V65H30Z";

// Every other value: a gear (settings), eight teeth around a hole.
const char* const kGearPath =
    "M44 4H56L58 16L67 20L77 13L87 23L80 33L84 42L96 44V56L84 58L80 67L87 77L77 87L67 80L58 84"
    "L56 96H44L42 84L33 80L23 87L13 77L20 67L16 58L4 56V44L16 42L20 33L13 23L23 13L33 20L42 16Z"
    "M50 35A15 15 0 1 0 50 65A15 15 0 1 0 50 35Z";
}

const char* TextureIconPath(int32_t icon)
{
    if (icon == 1)
        return kPlectrumPath;
    if (icon == 20)
        return kHeadstockPath;
    return kGearPath;
}
