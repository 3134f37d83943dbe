/*
 * Collects what one module draws in a paint pass and synthesises its sine voices, leaving window
 * size, style, port types and logging to the parent API. A pass starts with ClearSprites; sprites,
 * lines and circles are then appended to one list with the current colour, and RegisterWidget adds
 * cable ends. Textures come from a fixed pool through CreateTexture, and the other creators draw
 * on the one they get. For sound, a block needs ResetVoices, then PlayVoice for the voices that
 * should sound, then RenderVoices; they share levels through target, current and active.
 */
#include "framework/SecretModuleAPI.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr double kTwoPi = 6.283185307179586;
// This pair sums to 1, so the one-pole filter built from it in PlayVoice passes a steady input at
// full level and stays within the input's range.
constexpr double kNoiseInput = 0.31407782828597364;
constexpr double kNoiseFeedback = 0.6859221717140264;
constexpr float kMaxLineThickness = 0.5f;

// Text drawn on a texture layer: colour, then one text command.
void LayerText(DrawList& layer, const char* text, CanvasColor colour, const Texture::Rect& r, int32_t font)
{
    layer.SetColour(colour);
    layer.Text(text, r.x, r.y, r.w, r.h, 1, font);
}
} // namespace

SecretModuleAPI::SecretModuleAPI(ModuleAPI* parentApi, int hostIndex)
    : parent(parentApi), textures(new SecretTexture[kTextures]), host(hostIndex)
{
    jassert(parent != nullptr);
    sprites.reserve(16);
}

SecretModuleAPI::~SecretModuleAPI() = default;

SecretTexture* SecretModuleAPI::GetTexture(int index)
{
    // The whole pool is reachable here, including textures 0 to 6 and those CreateTexture has not
    // handed out yet.
    return index >= 0 && index < kTextures ? &textures[static_cast<size_t>(index)] : nullptr;
}

const float* SecretModuleAPI::LinePoints(const Sprite& line)
{
    // The kind must be checked first: in other sprites these fields hold real coordinates, and
    // their bytes would be taken for a pointer.
    if (line.kind < kSpriteLine || line.kind > kSpriteLastLine)
        return nullptr;
    const float* points = nullptr;
    std::memcpy(&points, &line.xx, sizeof(points));
    return points;
}

int SecretModuleAPI::LinePointCount(const Sprite& line)
{
    if (line.kind < kSpriteLine || line.kind > kSpriteLastLine)
        return 0;
    int32_t count = 0;
    // AddLineSprite stores the count as raw integer bits in ww. Read as a float, a count of 3
    // would be a tiny number near 0, so the bytes are copied back instead.
    std::memcpy(&count, &line.ww, sizeof(count));
    return count;
}

void SecretModuleAPI::ClearSprites()
{
    sprites.clear();
    connections.clear();
    // Rewinds the use count without freeing the arrays. The next lines overwrite them, so a line
    // sprite copied out of the list must not be read after this.
    linePointsUsed = 0;
}

float SecretModuleAPI::GetCounterShare(int index)
{
    if (index < 0 || index >= kCounters)
        return 0.0f;
    int64_t sum = 0;
    for (int32_t c : counters)
        sum += c;
    // The + 1 keeps the divisor above 0 when the counters are all 0; the 64-bit sum has room for
    // 100 full 32-bit counts.
    return static_cast<float>(static_cast<double>(counters[index]) / static_cast<double>(sum + 1));
}

// Layout --------------------------------------------------------------------------

Sprite SecretModuleAPI::GetDisplayRect()
{
    int width = 0, height = 0;
    GetWindowSize(width, height);
    return Sprite(width, height);
}

Sprite SecretModuleAPI::LayoutRect(const Sprite& parentRect, float x, float y, float w, float h, float aspect)
{
    // A negative height means y is the bottom edge: y 0.9 with h -0.2 becomes y 0.7 with h 0.2. y
    // has to move before h changes sign.
    if (h < 0.0f)
    {
        y += h;
        h = -h;
    }
    const Sprite cell(parentRect, x, y, w, h);
    return aspect != 0.0f ? cell.FitAspect(aspect) : cell;
}

// Sprites -------------------------------------------------------------------------

void SecretModuleAPI::DrawSprite(const Sprite& rect, Texture* texture, float aspect, float meter)
{
    Sprite s = aspect != 0.0f ? rect.FitAspect(aspect) : rect;
    s.meter = meter;
    s.texture = texture;
    // The texture gets the size left after the aspect fit, not that of the full cell. A null
    // texture still gives a sprite.
    if (texture != nullptr)
        texture->SetPixelSize(s.ww, s.hh);
    AddSprite(s);
}

void SecretModuleAPI::DrawSprite(const Sprite& parentRect, Texture* texture, float x, float y, float w, float h,
                                 float aspect, float meter)
{
    DrawSprite(Sprite(parentRect, x, y, w, h), texture, aspect, meter);
}

void SecretModuleAPI::DrawSprite(const Sprite& parentRect, Texture* texture, float x, float y, float w, float h,
                                 float aspect)
{
    // The cell comes without a meter: it shows 0.
    const Sprite cell(parentRect, x, y, w, h);
    DrawSprite(cell, texture, aspect, cell.meter);
}

void SecretModuleAPI::AddSprite(const Sprite& sprite)
{
    Sprite s = sprite;
    // The current colour replaces whatever the sprite carried, so SetColour must come before the
    // draw call. AppendSprite is the way to keep a sprite's own colour.
    s.color = color;
    sprites.push_back(s);
}

void SecretModuleAPI::AddLineSprite(const Sprite& parentRect, const float* points, int count, float thickness,
                                    int32_t kind, float meter, float extra, float shape)
{
    if (count <= 0 || points == nullptr)
        return;
    int width = 0, height = 0;
    GetWindowSize(width, height);
    // Thickness is a fraction of the parent's height, converted to a fraction of the window's:
    // 0.02 on a parent 300 high in a window of 600 gives 0.01. A window height of 0 takes the
    // maximum instead of dividing by it.
    float r = height != 0 ? thickness * parentRect.hh / static_cast<float>(height) : kMaxLineThickness;
    // Written as a negated test so that NaN also ends up at the maximum.
    if (!(r <= kMaxLineThickness))
        r = kMaxLineThickness;

    // The line sprite has no rectangle of its own, because the pointer and count take up those
    // fields. The parent's rectangle therefore goes into the list directly before it.
    AddSprite(parentRect);

    // Growing the outer vector moves the inner ones, which keep their heap storage, so pointers in
    // line sprites added earlier in the pass stay valid.
    if (linePointsUsed == linePoints.size())
        linePoints.emplace_back();
    // A plain line (kind 1) is a run of samples spread evenly over the
    // parent; the styled lines are (x, y) points.
    const size_t floats = kind == kSpriteLine ? static_cast<size_t>(count) : 2 * static_cast<size_t>(count);
    std::vector<float>& copy = linePoints[linePointsUsed++];
    // The caller's array must hold this many floats: a count of 5 reads 5 for a plain line and 10
    // for a styled one. The data pointer is taken after this, since assign may reallocate.
    copy.assign(points, points + floats);

    Sprite line(kind, 0.0f, 0.0f, 0.0f, r, meter, extra, shape);
    const float* stored = copy.data();
    std::memcpy(&line.xx, &stored, sizeof(stored));
    const int32_t n = count;
    std::memcpy(&line.ww, &n, sizeof(n));
    AddSprite(line);
}

void SecretModuleAPI::DrawLine(const Sprite& parentRect, const float* points, int count, float thickness, float d,
                               float e)
{
    AddLineSprite(parentRect, points, count, thickness, kSpriteLine, e, d, 1.0f);
}

// The arguments shift against the shorter form: there d is the extra value and e the meter, here d
// is the shape, e the extra value and g the meter.
void SecretModuleAPI::DrawLine(const Sprite& parentRect, const float* points, int count, float thickness, float d,
                               float e, float g)
{
    AddLineSprite(parentRect, points, count, thickness, kSpriteLine, g, e, d);
}

// Only the type of the last argument separates this from the form with g. A plain int fits both
// equally and does not compile, so callers need a uint8_t or a float.
void SecretModuleAPI::DrawLine(const Sprite& parentRect, const float* points, int count, float thickness, float d,
                               float e, uint8_t style)
{
    AddLineSprite(parentRect, points, count, thickness, static_cast<int32_t>(style | kSpriteStyledLine), e, d, 1.0f);
}

void SecretModuleAPI::SetColourARGB(uint32_t argb)
{
    color = Color(argb);
}

void SecretModuleAPI::AddCircle(float x, float y, float w, float h)
{
    Sprite circle;
    circle.kind = kSpriteCircle;
    circle.xx = x;
    circle.yy = y;
    circle.ww = w;
    circle.hh = h;
    AddSprite(circle);
}

// Textures ------------------------------------------------------------------------

Texture* SecretModuleAPI::CreateTexture(int kind)
{
    // The count starts at 7 and does not go down, so a texture stays taken for the life of this
    // object. The pool owns it; callers must handle null and must not delete it.
    if (numTextures >= kTextures)
        return nullptr;
    SecretTexture& t = textures[static_cast<size_t>(numTextures++)];
    t.kind = kind;
    return &t;
}

Texture* SecretModuleAPI::CreateImageTexture(const juce::File& image, int frame, int frameCount)
{
    juce::FileInputStream stream(image);
    if (!stream.openedOk())
        return nullptr;
    juce::PNGImageFormat png;
    juce::Image picture = png.loadFrom(stream);
    if (!picture.isValid())
    {
        // The PNG attempt has already consumed bytes, so the JPEG decoder needs the stream back at
        // its start.
        stream.setPosition(0);
        juce::JPEGImageFormat jpeg;
        picture = jpeg.loadFrom(stream);
    }
    if (!picture.isValid())
        return nullptr;

    const int frames = std::max(1, frameCount);
    // Frames lie side by side: an image 640 wide with 4 frames gives 160 each, and frame 2 starts
    // at x 320. Leftover columns on the right are ignored.
    const int width = picture.getWidth() / frames;
    const int height = picture.getHeight();
    const int index = std::clamp(frame, 0, frames - 1);
    // The pool slot is taken after decoding, so an unreadable file does not use one up.
    Texture* texture = CreateTexture(kTextureImage);
    if (texture == nullptr)
        return nullptr;
    auto* t = static_cast<SecretTexture*>(texture);
    if (width > 0 && height > 0)
    {
        const juce::Image argb = picture.convertedToFormat(juce::Image::ARGB);
        const juce::Image::BitmapData bits(argb, juce::Image::BitmapData::readOnly);
        // The stride is that of the full image row, which lets the grid step over the neighbouring
        // frames from one row to the next.
        t->layer0.PixelGrid(bits.getPixelPointer(index * width, 0), bits.lineStride, width, height);
        t->SetPixelSize(static_cast<float>(width), static_cast<float>(height));
    }
    return texture;
}

Texture* SecretModuleAPI::CreateButton(const char* caption)
{
    Texture* texture = CreateTexture(kTextureDrawn);
    if (texture == nullptr)
        return nullptr;
    auto& t = *static_cast<SecretTexture*>(texture);
    const Canvas2::Style& style = GetStyle();
    if (style.flat != 0)
        t.DrawDisplayPanel(style, false);
    else
        t.DrawButtonFace({0.01f, 0.01f, 0.98f, 0.52f}, {0.01f, 0.5f, 0.98f, 0.48f});
    // Null leaves the face blank, which CreateIconButton relies on to put its icon there.
    if (caption != nullptr)
        LayerText(t.layer0, caption, ColorGrey(style.knobTextColor), {0.05f, 0.0f, 0.9f, 1.0f}, 1);
    return texture;
}

Texture* SecretModuleAPI::CreateHeader(const char* caption)
{
    Texture* texture = CreateTexture(kTextureDrawn);
    if (texture == nullptr)
        return nullptr;
    DrawList::DrawHeader(static_cast<SecretTexture*>(texture)->layer0, caption != nullptr ? caption : "", 1, 0);
    return texture;
}

Texture* SecretModuleAPI::CreateIconButton(const char* svgPath, float x, float y, float w, float h)
{
    Texture* texture = CreateButton(nullptr);
    if (texture == nullptr)
        return nullptr;
    auto& t = *static_cast<SecretTexture*>(texture);
    const Canvas2::Style& style = GetStyle();
    t.layer0.SetColour(style.flat != 0 ? ColorGrey(0.4f) : ColorGrey(style.knobTextColor));
    t.layer0.SvgPath(svgPath != nullptr ? svgPath : "", x, y, w, h);
    return texture;
}

Texture* SecretModuleAPI::CreateButtonTexture(const char* caption)
{
    Texture* texture = CreateTexture(kTextureDrawn);
    if (texture == nullptr)
        return nullptr;
    auto& t = *static_cast<SecretTexture*>(texture);
    t.DrawButtonFace({0.01f, 0.02f, 0.98f, 0.52f}, {0.01f, 0.5f, 0.98f, 0.46f});
    LayerText(t.layer0, caption != nullptr ? caption : "", Color(0xff333333u), {0.0f, 0.0f, 1.0f, 1.0f}, 1);
    return texture;
}

Texture* SecretModuleAPI::CreateToggleTexture(const char* caption)
{
    Texture* texture = CreateTexture(kTextureDrawn);
    if (texture == nullptr)
        return nullptr;
    auto& t = *static_cast<SecretTexture*>(texture);
    t.DrawButtonFace({0.01f, 0.02f, 0.98f, 0.52f}, {0.01f, 0.5f, 0.98f, 0.46f});
    LayerText(t.layer0, caption != nullptr ? caption : "", ColorGrey(1.0f), {0.0f, 0.0f, 1.0f, 1.0f}, 1);
    return texture;
}

Texture* SecretModuleAPI::CreateTextButtonTexture(const char* caption, const Canvas2::Style& style, bool pressed)
{
    Texture* texture = CreateTexture(kTextureDrawn);
    if (texture == nullptr)
        return nullptr;
    auto& t = *static_cast<SecretTexture*>(texture);
    t.Clear();
    t.DrawDisplayPanel(style, pressed);
    if (caption != nullptr)
        LayerText(t.layer0, caption, ColorGrey(style.knobTextColor), {0.05f, 0.0f, 0.9f, 1.0f}, 0);
    return texture;
}

void SecretModuleAPI::InvalidateTextures()
{
    // Starts at 0, so the textures kept back from CreateTexture are marked as well.
    for (int i = 0; i < numTextures && i < kTextures; ++i)
    {
        SecretTexture& t = textures[static_cast<size_t>(i)];
        if (!t.IsEmpty())
            t.layer0.changed = 1;
    }
}

void SecretModuleAPI::RegisterWidget(PluginHostID h, int parameter, const Sprite& rect)
{
    // Host 0 must be resolved before the port lookup, because GetPortType passes the index to the
    // parent unchanged.
    if (h.host == 0)
        h = GetHost();
    ConnectionRecord record;
    record.host = h.host;
    record.parameter = parameter;
    record.portType = GetPortType(h.host, parameter);
    record.rect = rect;
    connections.push_back(record);
}

// Sine voices ---------------------------------------------------------------------

float SecretModuleAPI::NextRandom()
{
    // xorshift32: no allocation, no lock, its own state per bank.
    uint32_t x = randomState;
    // Zero would map to itself for ever; a non-zero state never turns into zero, so the seed must
    // not be 0.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    randomState = x;
    // Keeps 24 bits, which a float holds exactly, so the largest result stays below 1. Converting
    // all 32 bits could round up to 1.
    return static_cast<float>(x >> 8) * (1.0f / 16777216.0f);
}

// Opens a block: the levels the last block ramped to become the starting levels of the next.
// Clearing active makes a voice fade out unless PlayVoice claims it again.
void SecretModuleAPI::ResetVoices()
{
    for (RawVoice& v : voices)
    {
        v.active = false;
        v.current[0] = v.target[0];
        v.current[1] = v.target[1];
    }
}

void SecretModuleAPI::PlayVoice(int voice, float frequency, float amplitude, float, float, bool restart)
{
    // Frequency is in cycles per sample, so the lower limit is about 0.0009. The negated test
    // rejects NaN too. A rejected voice keeps its active flag, so after ResetVoices it fades out.
    if (!(44100.0f * frequency >= 40.0f) || frequency > 0.99f)
        return;
    if (voice < 0)
        return;
    if (voice >= kVoices)
    {
        LogText("RAW voice higher than 127", true);
        return;
    }
    RawVoice& v = voices[voice];
    // Smoothing weight of the old value, applied once per call rather than per sample. At
    // frequency 0.1 it is about 0.53, so 47% of the new value enters; at 0.01 only about 6%, so
    // low voices change more slowly.
    const double e = std::exp(-kTwoPi * static_cast<double>(frequency));

    double noise[4];
    for (double& n : noise)
        n = static_cast<double>(NextRandom() + NextRandom() + NextRandom() + NextRandom() - 2.0f);
    v.noise[0] = kNoiseInput * noise[0] + kNoiseFeedback * v.noise[0];
    v.noise[1] = kNoiseInput * noise[1] + kNoiseFeedback * v.noise[1];
    v.noise[2] = (1.0 - e) * noise[2] + e * v.noise[2];
    v.noise[3] = (1.0 - e) * noise[3] + e * v.noise[3];

    // Noise of 1 raises the pitch by 4%; the extremes of about -2 and 2 give factors near 0.92 and
    // 1.08.
    v.increment[0] = static_cast<float>(frequency * std::pow(1.04, v.noise[1]));
    v.increment[1] = static_cast<float>(frequency * std::pow(1.04, v.noise[0]));

    v.ampSmooth[0] = (1.0 - e) * amplitude + e * v.ampSmooth[0];
    v.ampSmooth[1] = (1.0 - e) * amplitude + e * v.ampSmooth[1];

    // The level wobble grows with the voice index: voice 0 has none, while for voice 4 the root is
    // 2 and noise of 0.5 scales the level by 1.2.
    const double root = std::sqrt(static_cast<double>(voice));
    v.target[0] = static_cast<float>(v.ampSmooth[0] * std::pow(1.2, v.noise[2] * root));
    v.target[1] = static_cast<float>(v.ampSmooth[1] * std::pow(1.2, v.noise[3] * root));
    v.active = true;

    // Runs after increments and targets are set, so the coming block still uses them. current is
    // left alone, so the level ramp starts where the last block ended.
    if (restart)
    {
        std::fill(std::begin(v.noise), std::end(v.noise), 0.0);
        v.ampSmooth[0] = v.ampSmooth[1] = 0.0;
        v.phase[0] = v.phase[1] = 0.0;
    }
}

void SecretModuleAPI::RenderVoices(SignalBlock::StereoArea& buffer)
{
    std::fill(std::begin(buffer.left), std::end(buffer.left), 0.0f);
    std::fill(std::begin(buffer.right), std::end(buffer.right), 0.0f);
    const int n = std::clamp(static_cast<int>(buffer.count), 0, SignalBlock::kMaxFrames);
    float* channels[2] = {buffer.left, buffer.right};

    for (RawVoice& v : voices)
    {
        // A voice not played since ResetVoices ramps to 0 over this block. The next ResetVoices
        // carries that 0 into current, and from then on the voice is skipped.
        if (!v.active)
            v.target[0] = v.target[1] = 0.0f;
        if (v.target[0] == 0.0f && v.current[0] == 0.0f)
            continue;
        // Both ramps below divide by n.
        if (n == 0)
            continue;
        // The logarithm needs levels clearly above 0, so a voice that starts from or ends in
        // silence takes the linear ramp.
        const bool exponential =
            v.target[0] > 1e-5f && v.target[1] > 1e-5f && v.current[0] > 1e-5f && v.current[1] > 1e-5f;
        for (int p = 0; p < 2; ++p)
        {
            float* out = channels[p];
            double phase = v.phase[p];
            const double increment = v.increment[p];
            const double current = v.current[p];
            if (exponential)
            {
                // Constant ratio per sample: from 0.1 to 0.4 over 2 samples g is 2, giving 0.1 and
                // 0.2. The target itself falls on the first sample of the next block, so blocks
                // join without a step.
                const double g = std::exp(std::log(static_cast<double>(v.target[p]) / current) / n);
                double amp = current;
                for (int j = 0; j < n; ++j)
                {
                    out[j] += static_cast<float>(amp * std::sin(kTwoPi * phase));
                    phase += increment;
                    amp *= g;
                }
            }
            else
            {
                const double step = (static_cast<double>(v.target[p]) - current) / n;
                for (int j = 0; j < n; ++j)
                {
                    out[j] += static_cast<float>((current + j * step) * std::sin(kTwoPi * phase));
                    phase += increment;
                }
            }
            v.phase[p] = phase;
        }
    }

    // Whole cycles do not change the sine, so 3.25 becomes 0.25; dropping them keeps the phase
    // small and precise over long notes.
    for (RawVoice& v : voices)
        for (double& phase : v.phase)
            while (phase > 1.0)
                phase -= 1.0;
}
