#pragma once

#include "render/CanvasLayers.h"
#include "render/FontCache.h"
#include "render/QuadCanvas.h"

#include <cstdint>
#include <string>

class AtlasPage;

// The canvas of widget textures: quads sampled from the two atlas page
// textures and lit from their texels (r relief, g level, b grey of the
// colour layer, a coverage). The relief is shaded by a light whose position
// and distance come with the batch; texels whose level is above the meter
// threshold of the batch (0.99 - value) add the batch colour as ambient light.
// The flat style (chosen when the program is built) skips the relief and
// shows the grey as drawn.
//
// It owns the two 4,096 x 4,096 page textures. Each Create makes them anew
// and marks them as needing storage, which Bind and UploadPage give before
// anything is drawn from or uploaded into them. Render thread only.
class LitCanvas : public QuadCanvas
{
public:
    LitCanvas() : QuadCanvas(false) {}

    // flat: the flat-style fragment stage.
    std::string Create(bool flat);
    void Delete() override;

    // Start of the draw phase: program, blending, sampler unit 0, page
    // texture 0 and the vertex array; page storage first when it is new.
    void Bind();
    // Rasterises the page's pending lists into page texture index (a full
    // repaint when the page asks for one) and, when something was uploaded,
    // empties the lists. scale: the reciprocal of the display scale.
    bool UploadPage(AtlasPage& page, int index, float scale, bool flat);

    uint32_t PageTexture(int index) const { return pageTextures[index & 1]; }
    bool NeedsPageStorage() const { return newTextures; }
    FontCache& Fonts() { return fonts; }

private:
    const char* FragmentSource() const override;
    void SetDrawUniforms(const DrawParams& params) override;
    void GivePageStorage();

    bool flatStyle = false;
    bool newTextures = true;
    uint32_t pageTextures[2] = {0, 0};
    FontCache fonts;
    CanvasLayers layers;
};
