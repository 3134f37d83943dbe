/*
 * Draws the user interface frame by frame: it estimates the frame rate, waits for the window size
 * to settle, lets the render loop and the frame walk bring the atlas pages up to date, uploads
 * them, then turns the sprite batches into draw records and replays these in order. Figures pass
 * between the message thread and the render thread through atomics, and size changes through a
 * flag that the timer picks up for logging. Within a frame the order matters: pages are uploaded
 * before drawing, vertex counts are reset before batches are appended, and vertices are uploaded
 * before the records are drawn.
 */
#include "render/GLServer.h"

#include "core/GlobalFPS.h"
#include "core/ThreadRole.h"
#include "framework/ModuleAPI.h"
#include "framework/PatchInfo.h"
#include "framework/RenderLoop.h"
#include "framework/View.h"
#include "render/DisplayReport.h"
#include "render/Screenshot.h"
#include "render/TextureAtlas.h"

#include <algorithm>
#include <cmath>

using namespace juce::gl;

namespace
{
// Measured with clock() from the last SetBounds; until it has passed, renderOpenGL updates only
// its frame-rate figures and returns.
constexpr double kSettleSeconds = 0.1;
// With continuous repainting the timer only waits for the first frames to
// notice a new size, and gives up after this long; a frame that notices one
// later starts it again.
constexpr double kDisplayWatchSeconds = 2.0;
// At 50 ms a tick, a full watch of 2 s is about 40 ticks.
constexpr int kDisplayWatchMs = 50;
} // namespace

double GLServer::SystemSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

// A negative cap counts as 0, so it also means continuous repainting. The context is set up
// completely here because JUCE wants the renderer, version and pixel format in place before
// attachTo.
GLServer::GLServer(ModuleAPI& moduleApi, RenderLoop& renderLoop, juce::Component* ownerComponent, int cap)
    : api(moduleApi), loop(renderLoop), owner(ownerComponent), frameRateCap(std::max(0, cap))
{
    api.LogText("Begin initialising OPENGL", true);
    context.setRenderer(this);
    context.setOpenGLVersionRequired(juce::OpenGLContext::openGL3_2);
    juce::OpenGLPixelFormat format(8, 8, 0, 0);
    context.setPixelFormat(format);
    context.setComponentPaintingEnabled(false);
    context.setContinuousRepainting(frameRateCap == 0);
    records.reserve(1024);
    api.LogText("End initialising OPENGL", true);
}

GLServer::~GLServer()
{
    // The render thread may start the timer: it stops first.
    context.detach();
    stopTimer();
}

void GLServer::Attach(juce::Component& component)
{
    // An owner given to the constructor wins; the attached component only fills in for a null one.
    if (owner == nullptr)
        owner = &component;
    context.attachTo(component);
}

void GLServer::Detach()
{
    context.detach();
}

void GLServer::SetBounds(int width, int height, int, int)
{
    logicalWidth.store(width);
    logicalHeight.store(height);
    boundsTime.store(clock());
    // A capped server's timer runs anyway; with continuous repainting it runs
    // only until the frames have seen the new size.
    if (frameRateCap == 0)
        startTimer(kDisplayWatchMs);
}

unsigned char GLServer::IsTextureUploaded(int page)
{
    // Checked first, since the array access below does no range check of its own.
    if (page < 0 || page >= ViewFrameWalk::kPages)
        return 0;
    return pages[static_cast<size_t>(page)].outOfSpace ? 1 : 0;
}

bool GLServer::GetStats(int& potentialRate, int& fps, int& calls)
{
    // Rounded to whole hundreds, so an estimate of 1249 is reported as 1200 and 1250 as 1300.
    potentialRate = static_cast<int>(std::lround(potentialFrameRate.load() / 100.0)) * 100;
    fps = static_cast<int>(std::lround(framesPerSecond.load()));
    calls = drawCalls.load();
    return true;
}

bool GLServer::RequestScreenshot()
{
    screenshotRequested.store(true);
    return true;
}

juce::File GLServer::LastScreenshot() const
{
    const juce::ScopedLock hold(screenshotGuard);
    return lastScreenshot;
}

// The limits meet the formula at both ends: 0.01 / 0.005 is 2.0 and 0.01 / 1.0 is 0.01, so the
// estimate is pulled toward at most 200 and at least 1. At a steady 1/60 s the term is 0.6, and
// 0.99 * 60 + 0.6 stays at 60.
double GLServer::FrameRateTerm(double dt)
{
    if (dt < 0.005)
        return 2.0;
    if (dt > 1.0)
        return 0.01;
    return 0.01 / dt;
}

// Context -----------------------------------------------------------------------

void GLServer::newOpenGLContextCreated()
{
    // Each renderer is created even when an earlier one reports errors, so a single log entry
    // gathers the messages of all three.
    std::string errors;
    errors += curves.Create();
    errors += lit.Create(api.GetStyle().flat != 0);
    errors += bitmaps.Create();
    if (!errors.empty())
        api.LogText(("Error! Failed to create OPENGL context:\n" + errors).c_str(), true);
    else
        api.LogText("Created OPENGL context", true);
    // A context made again starts with empty page textures.
    if (contextMadeBefore)
        for (AtlasPage& page : pages)
            page.MarkContentLost();
    contextMadeBefore = true;
    // The interval is rounded to whole milliseconds: a cap of 60 gives 16.67, so 17 ms.
    if (frameRateCap > 0)
        startTimer(static_cast<int>(std::floor(1000.0 / frameRateCap + 0.5)));
}

void GLServer::openGLContextClosing()
{
    if (frameRateCap > 0)
        stopTimer();
    curves.Delete();
    lit.Delete();
    bitmaps.Delete();
}

void GLServer::timerCallback()
{
    // With a cap of 0 the watch stops before the flag is taken: a frame that
    // raises the flag after that starts the timer again, so no change is lost.
    if (frameRateCap == 0 && (displayChangePending.load() || clock() - boundsTime.load() > kDisplayWatchSeconds))
        stopTimer();
    // exchange takes the flag and clears it in one step, so one change is reported once, and a
    // change raised during the report stays pending for a later tick.
    if (displayChangePending.exchange(false))
        dotsPerInch.store(
            ReportDisplayChange(api, owner, changedWidth.load(), changedHeight.load(), dotsPerInch.load()));
    if (frameRateCap > 0)
        context.triggerRepaint();
}

void GLServer::HandleDisplayChange()
{
    dotsPerInch.store(ReportDisplayChange(api, owner, changedWidth.load(), changedHeight.load(), dotsPerInch.load()));
}

// Frame -----------------------------------------------------------------------------

void GLServer::renderOpenGL()
{
    TONVIK_THREAD_ROLE_SCOPE(ThreadRole::Render); // thread-role mark
    const int64_t start = juce::Time::getHighResolutionTicks();
    const double dt = juce::Time::highResolutionTicksToSeconds(start - previousFrameStart);
    previousFrameStart = start;
    const double fps = 0.99 * framesPerSecond.load() + FrameRateTerm(dt);
    framesPerSecond.store(fps);
    globalFPS.store(std::max(1, static_cast<int>(std::floor(fps + 0.5))));

    if (clock() - boundsTime.load() < kSettleSeconds)
        return;
    const int lw = logicalWidth.load(), lh = logicalHeight.load();
    const auto scale = static_cast<float>(context.getRenderingScale());
    // Logical size times scale, rounded to the nearest pixel: 801 at a scale of 1.5 is 1201.5 and
    // becomes 1202.
    const int w = static_cast<int>(std::floor(static_cast<float>(lw) * scale + 0.5f));
    const int h = static_cast<int>(std::floor(static_cast<float>(lh) * scale + 0.5f));
    displayScale.store(scale);
    if (w <= 0 || h <= 0)
        return;

    // Compared in logical units with the last frame that got this far. Both previous values start
    // at 0, so the first frame drawn counts as a change.
    const bool sizeChanged = lw != previousWidth || lh != previousHeight;
    if (sizeChanged)
    {
        previousWidth = lw;
        previousHeight = lh;
        // The size is stored before the flag is raised, so a timer tick that sees the flag also
        // reads the size belonging to it.
        changedWidth.store(lw);
        changedHeight.store(lh);
        displayChangePending.store(true);
        // The watch may have given up before this frame: it logs the change.
        if (frameRateCap == 0)
            startTimer(kDisplayWatchMs);
    }

    api.SetWindowSize(w, h, dotsPerInch.load());
    rowCount.store(static_cast<float>(api.GetPatchInfo().rows));
    api.SetDragRecord(0, Sprite(1, 1));

    loop.RenderFrame(w, h, true, sizeChanged);
    walk.Run(loop, w, h, [this](int page, View&, const std::vector<Sprite>& sprites, bool changed, bool placeMatches) {
        if (placeMatches)
            UpdateTextureAtlas(pages[static_cast<size_t>(page)], api, sprites, changed);
    });

    const bool flat = api.GetStyle().flat != 0;
    bool anyUploaded = false;
    // The loop doesn't stop at the first success: every page must get its upload, and the flag
    // only records whether one of them returned true.
    for (int i = 0; i < ViewFrameWalk::kPages; ++i)
        if (lit.UploadPage(pages[static_cast<size_t>(i)], i, 1.0f / scale, flat))
            anyUploaded = true;
    uploaded.store(anyUploaded);

    glViewport(0, 0, w, h);
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    lit.Bind();
    bitmaps.Bind();
    curves.ResetCount();
    lit.ResetCount();
    bitmaps.ResetCount();

    records.clear();
    walk.ForEachBatch(loop, [this, w, h](int page, const SpriteBatch& batch, const Sprite* sprites) {
        return AppendBatch(page, batch, sprites, w, h);
    });
    curves.Upload();
    lit.Upload();
    bitmaps.Upload();
    DrawRecords(w, h);
    glBindVertexArray(0);

    drawCalls.store(static_cast<int>(records.size()));
    const double t = juce::Time::highResolutionTicksToSeconds(juce::Time::getHighResolutionTicks() - start);
    // A running average like the frame rate, but of the time spent in this call: 2 ms of work adds
    // 0.01 / 0.002 = 5, pulling the figure toward 500. The floor of 1e-6 s prevents a division by
    // zero.
    potentialFrameRate.store(0.99 * potentialFrameRate.load() + 0.01 / std::max(t, 1e-6));
    loop.CountFrame();

    // Requests made before a frame gets here merge into one picture; a frame that returned early
    // leaves the request standing.
    if (screenshotRequested.exchange(false))
        WriteScreenshot(w, h);
}

// Puts the batch's vertices into its renderer and notes the span to draw. A batch without a
// renderer is skipped with true; false means that it didn't fit.
bool GLServer::AppendBatch(int page, const SpriteBatch& batch, const Sprite* sprites, int width, int height)
{
    DrawRecord record;
    record.renderer = RendererOf(batch);
    record.kind = batch.kind;
    record.page = page;
    record.value = batch.value;
    record.colour = batch.colour;
    std::copy(batch.light, batch.light + 4, record.light);
    switch (record.renderer)
    {
        case BatchRenderer::curve:
        {
            const CurveRenderer::Span span =
                curves.Append(sprites, batch.count, static_cast<float>(width), static_cast<float>(height));
            record.first = span.first;
            record.count = span.count;
            // The line width travels in the curve's own record.
            record.value = batch.count > 1 ? sprites[1].hh : 0.0f;
            break;
        }
        case BatchRenderer::lit:
        case BatchRenderer::bitmap:
        {
            // The cast gives both branches the common base type, which the conditional needs to
            // yield a reference.
            QuadCanvas& canvas = record.renderer == BatchRenderer::lit ? static_cast<QuadCanvas&>(lit) : bitmaps;
            const QuadCanvas::Span span = canvas.Append(sprites, batch.count);
            record.first = span.first;
            record.count = span.count;
            break;
        }
        case BatchRenderer::none: return true;
    }
    // first counts within the batch's own renderer, so each has its own limit. A span starting at
    // 19990 with 12 vertices would end at 20002 and gets no record.
    if (record.first + record.count > kVertexLimit)
        return false;
    // Empty spans get no record and so don't count as draw calls.
    if (record.count > 0)
        records.push_back(record);
    return true;
}

// Records are replayed in the order they were appended, switching renderer as needed; grouping
// them by renderer would change which sprites lie on top.
void GLServer::DrawRecords(int width, int height)
{
    const float rows = rowCount.load();
    for (const DrawRecord& r : records)
    {
        if (r.renderer == BatchRenderer::curve)
        {
            curves.Draw({r.first, r.count}, r.kind, r.value, r.colour);
            continue;
        }
        QuadCanvas::DrawParams params;
        params.span = {r.first, r.count};
        params.value = r.value;
        params.colour = r.colour;
        std::copy(r.light, r.light + 4, params.light);
        params.rowCount = rows;
        params.width = width;
        params.height = height;
        // Page textures belong to the lit canvas, which uploaded them, so bitmap batches borrow
        // them from there too.
        params.texture = lit.PageTexture(r.page);
        if (r.renderer == BatchRenderer::lit)
            lit.Draw(params);
        else
            bitmaps.Draw(params);
    }
}

void GLServer::WriteScreenshot(int width, int height)
{
    // Four bytes per BGRA pixel; rows are therefore multiples of 4 and the pack alignment adds no
    // padding.
    screenshotBytes.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, screenshotBytes.data());
    const juce::File file =
        SaveScreenshot(ImageFromFrameBuffer(screenshotBytes.data(), width, height), ScreenshotFolder());
    // Taken only after the file has been saved, so LastScreenshot never waits for the writing.
    const juce::ScopedLock hold(screenshotGuard);
    lastScreenshot = file;
}
