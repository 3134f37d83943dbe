/*
 * Rasterises the pending lists on the CPU and passes finished pixel rectangles to an upload
 * function. A full repaint draws relief, level and colour into page-sized images and merges them
 * in place; an incremental update draws each region as a tile and merges it in a scratch buffer.
 * In both, the colour pixels are the base, and relief and level overwrite their bytes 0 and 1.
 * Panel tiles go last and unmerged. UploadCanvasLayers supplies the upload function that writes to
 * the GL texture.
 */
#include "render/CanvasLayers.h"

#include "render/DrawListPlayer.h"
#include "render/ImageBytes.h"

#include <juce_opengl/juce_opengl.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <utility>

namespace
{
// Byte 0 of every ARGB pixel of area into the single-channel image.
void CopyByteZero(juce::Image& from, juce::Image& to, const juce::Rectangle<int>& area)
{
    // Both views start at the area's corner, so the row and column indices below count from there
    // and not from the page's origin.
    const juce::Image::BitmapData src(from, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                      juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst(to, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < area.getHeight(); ++y)
    {
        const uint8_t* s = src.getLinePointer(y);
        uint8_t* d = dst.getLinePointer(y);
        for (int x = 0; x < area.getWidth(); ++x)
            d[x] = s[4 * x];
    }
}

// Byte 0 of each 4-byte pixel of target from relief (when given: byte 0 of
// its pixels, which are reliefStride bytes apart) and byte 1 from the
// single-channel level, over w x h pixels.
void Merge(uint8_t* target, int targetStride, const juce::Image::BitmapData* relief,
           const juce::Image::BitmapData& level, int w, int h)
{
    // Bytes 2 and 3 of the target are left alone, so it must already hold the colour pixels.
    // Running the merge twice with the same inputs gives the same result.
    for (int y = 0; y < h; ++y)
    {
        uint8_t* t = target + static_cast<ptrdiff_t>(y) * targetStride;
        const uint8_t* l = level.getLinePointer(y);
        if (relief != nullptr)
        {
            const uint8_t* r = relief->getLinePointer(y);
            const int stride = relief->pixelStride;
            // Relief arrives in two forms: single-channel from the full-page path (stride 1) and
            // as ARGB tiles from the incremental path, where its value is byte 0 of each wider
            // pixel.
            if (stride == 1)
                for (int x = 0; x < w; ++x)
                {
                    t[4 * x] = r[x];
                    t[4 * x + 1] = l[x];
                }
            else
                for (int x = 0; x < w; ++x)
                {
                    t[4 * x] = r[stride * x];
                    t[4 * x + 1] = l[x];
                }
        }
        else
            for (int x = 0; x < w; ++x)
                t[4 * x + 1] = l[x];
    }
}

void UploadImage(const juce::Image& image, const juce::Rectangle<int>& area, const CanvasLayers::Upload& upload)
{
    // The view must outlive the upload call, which reads straight from the image's memory.
    const juce::Image::BitmapData bits(image, juce::Image::BitmapData::readOnly);
    upload(area, bits.data, bits.lineStride);
}
} // namespace

bool CanvasLayers::Render(const Lists& lists, bool fullRepaint, float scale, bool flat, FontCache& fonts,
                          const Upload& upload)
{
    // Relief and level are layers of colour textures, so they cause no rendering by themselves.
    if (lists.colour.Size() == 0 && lists.panel.Size() == 0)
        return false;
    if (fullRepaint)
    {
        RenderFullPage(lists, scale, flat, fonts);
        UploadImage(page, page.getBounds(), upload);
    }
    else if (lists.colour.Size() > 0)
    {
        // The slot numbers are the layer numbers used by the matching lookup below: 0 colour, 1
        // relief, 2 level.
        RenderTiles(lists.colour, 0, false, scale, fonts);
        if (!flat)
            RenderTiles(lists.relief, 1, false, scale, fonts);
        RenderTiles(lists.level, 2, true, scale, fonts);
        for (size_t i = 0; i < tiles[0].size(); ++i)
        {
            const juce::Rectangle<int>& area = tileRects[0][i];
            // The lists come from the same textures, region for region; a
            // list cut short (a broken command) leaves its layer out.
            auto matching = [&](int k) -> const juce::Image* {
                // Both tests are needed: the index may lie past the end of a shorter list, and an
                // equal index may still name a different rectangle, whose tile could be too small
                // for the merge loops.
                return i < tiles[k].size() && tileRects[k][i] == area ? &tiles[k][i] : nullptr;
            };
            // Tiles may be shared with the cache: the texels are merged into
            // a copy.
            const int w = area.getWidth(), h = area.getHeight();
            // Rows are packed without padding, unlike the image's, which is why the copy goes row
            // by row. A 100 x 50 tile takes 20,000 bytes with 400 per row. The buffer is reused
            // for the next tile, so the upload must be finished with it on return.
            merged.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
            {
                const juce::Image::BitmapData colourBits(tiles[0][i], juce::Image::BitmapData::readOnly);
                for (int y = 0; y < h; ++y)
                    std::memcpy(merged.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * 4,
                                colourBits.getLinePointer(y), static_cast<size_t>(w) * 4);
            }
            if (const juce::Image* levelTile = matching(2))
            {
                const juce::Image::BitmapData levelBits(*levelTile, juce::Image::BitmapData::readOnly);
                const juce::Image* reliefTile = flat ? nullptr : matching(1);
                if (reliefTile != nullptr)
                {
                    const juce::Image::BitmapData reliefBits(*reliefTile, juce::Image::BitmapData::readOnly);
                    Merge(merged.data(), 4 * w, &reliefBits, levelBits, w, h);
                }
                else
                    Merge(merged.data(), 4 * w, nullptr, levelBits, w, h);
            }
            upload(area, merged.data(), 4 * w);
        }
    }
    // This has to follow the page upload of a full repaint: the page image holds no panel pixels,
    // so that upload blanks the panel slots and these tiles fill them again. It also reuses tile
    // slot 0, whose colour tiles are uploaded by now.
    if (lists.panel.Size() > 0)
    {
        RenderTiles(lists.panel, 0, false, scale, fonts);
        for (size_t i = 0; i < tiles[0].size(); ++i)
            UploadImage(tiles[0][i], tileRects[0][i], upload);
    }
    return true;
}

void CanvasLayers::RenderTiles(const DrawList& list, int slot, bool singleChannel, float scale, FontCache& fonts)
{
    // Tiles of an earlier update must go first, or they would be paired with the wrong regions and
    // uploaded again.
    tiles[slot].clear();
    tileRects[slot].clear();
    DrawListPlayer::RenderToTiles(list, tiles[slot], tileRects[slot], singleChannel, scale, &fonts, &cache);
}

void CanvasLayers::RenderFullPage(const Lists& lists, float scale, bool flat, FontCache& fonts)
{
    // The images are created on the first full repaint, since they are large: 64 MiB for the ARGB
    // page and 16 MiB for each single-channel one. They start clear, so no drawn region is left to
    // erase.
    if (!page.isValid())
    {
        page = juce::Image(juce::Image::ARGB, kPageSide, kPageSide, true);
        relief = juce::Image(juce::Image::SingleChannel, kPageSide, kPageSide, true);
        level = juce::Image(juce::Image::SingleChannel, kPageSide, kPageSide, true);
        drawn.clear();
    }
    // Everything outside the regions drawn last time is still clear.
    for (const auto& area : drawn)
        for (juce::Image* image : {&page, &relief, &level})
            ImageBytes::Clear(*image, area);
    drawn.clear();

    if (!flat)
    {
        // The page serves as scratch space for relief, which is drawn in ARGB and then reduced to
        // its byte 0. Each region is cleared straight after copying, because the colour list is
        // drawn into the same page below and would otherwise blend over relief pixels.
        std::vector<juce::Rectangle<int>> reliefRegions;
        DrawListPlayer::RenderToImage(lists.relief, page, scale, &fonts, &reliefRegions, &cache);
        for (const auto& area : reliefRegions)
        {
            CopyByteZero(page, relief, area);
            ImageBytes::Clear(page, area);
        }
        drawn = std::move(reliefRegions);
    }
    DrawListPlayer::RenderToImage(lists.level, level, scale, &fonts, &drawn, &cache);
    DrawListPlayer::RenderToImage(lists.colour, page, scale, &fonts, &drawn, &cache);

    // The three lists hold the same textures, region for region.
    std::sort(drawn.begin(), drawn.end(), [](const juce::Rectangle<int>& a, const juce::Rectangle<int>& b) {
        return std::make_tuple(a.getY(), a.getX(), a.getWidth(), a.getHeight()) <
               std::make_tuple(b.getY(), b.getX(), b.getWidth(), b.getHeight());
    });
    // std::unique drops neighbours only, hence the sort. A region named by several lists is then
    // merged once.
    drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());

    // Outside the drawn regions all three images are clear, so the merge
    // leaves those pixels as they are.
    for (const auto& area : drawn)
    {
        juce::Image::BitmapData target(page, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                       juce::Image::BitmapData::readWrite);
        const juce::Image::BitmapData reliefBits(relief, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                                 juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData levelBits(level, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                                juce::Image::BitmapData::readOnly);
        Merge(target.data, target.lineStride, &reliefBits, levelBits, area.getWidth(), area.getHeight());
    }
}

bool UploadCanvasLayers(CanvasLayers& canvas, const CanvasLayers::Lists& lists, uint32_t texture, bool fullRepaint,
                        float scale, bool flat, FontCache& fonts)
{
    using namespace juce::gl;
    // Tested before the bind, so that a call with nothing to draw leaves the GL texture binding as
    // it was.
    if (lists.colour.Size() == 0 && lists.panel.Size() == 0)
        return false;
    glBindTexture(GL_TEXTURE_2D, texture);
    const juce::Rectangle<int> pageArea(0, 0, CanvasLayers::kPageSide, CanvasLayers::kPageSide);
    return canvas.Render(lists, fullRepaint, scale, flat, fonts,
                         [&](const juce::Rectangle<int>& area, const uint8_t* pixels, int lineStride) {
                             // A tile reaching past the page is cut at its edge.
                             const juce::Rectangle<int> inside = area.getIntersection(pageArea);
                             if (inside.isEmpty())
                                 return;
                             // Skips the rows and pixels cut off at the top and left. For a tile
                             // starting at x = -3 the first pixel is 12 bytes into the row; a
                             // 20-row tile at y = 4090 needs no skip and uploads 6 rows.
                             const uint8_t* first = pixels + (inside.getY() - area.getY()) * lineStride +
                                                    4 * (inside.getX() - area.getX());
                             glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
                             // GL counts the row length in pixels: a stride of 400 bytes is 100.
                             // It stays the full source row even when the tile is cut, so that
                             // each row starts at the right place.
                             glPixelStorei(GL_UNPACK_ROW_LENGTH, lineStride / 4);
                             glTexSubImage2D(GL_TEXTURE_2D, 0, inside.getX(), inside.getY(), inside.getWidth(),
                                             inside.getHeight(), GL_RGBA, GL_UNSIGNED_BYTE, first);
                             // Back to the default, where rows are as long as the upload is wide;
                             // the setting belongs to the context and would skew later uploads.
                             glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
                         });
}
