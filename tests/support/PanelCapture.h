#pragma once

// Captures of what a module shows and saves, compared byte for byte with a
// fixture file under tests/: the draw lists of every texture a test module
// API handed out (each layer's size and 64-bit FNV-1a hash of its bytes), the
// sprites of the last paint pass, and any text the test adds (saved state,
// selector picks). A test run with TONVIK_RECORD_FIXTURES=1 writes the
// fixture instead of comparing (and fails, so that a recording never passes
// for a check).
#include "core/Sprite.h"
#include "core/Texture.h"
#include "framework/OndrelModule.h"
#include "framework/SlotMachineSelector.h"
#include "tests/framework/ModuleTestSupport.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace panelcapture
{
inline uint64_t Fnv1a(const uint8_t* data, int32_t size)
{
    uint64_t h = 1469598103934665603ull;
    for (int32_t i = 0; i < size; ++i)
    {
        h ^= data[i];
        h *= 1099511628211ull;
    }
    return h;
}

inline std::string Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Line(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return std::string(text) + "\n";
}

// One line per texture in creation order: kind, then size and hash of each
// of its three layers.
inline std::string Textures(const std::vector<std::unique_ptr<SecretTexture>>& textures)
{
    std::string out;
    for (size_t k = 0; k < textures.size(); ++k)
    {
        const SecretTexture& t = *textures[k];
        out += Line("texture %zu kind %d", k, int(t.kind));
        for (const DrawList* layer : {&t.layer0, &t.layer1, &t.layer2})
            out += Line("  layer %d bytes %016llx", int(layer->buffer.size),
                        static_cast<unsigned long long>(Fnv1a(layer->buffer.data, layer->buffer.size)));
    }
    return out;
}

// One line per sprite: its rectangle, meter and texture (by creation index,
// -1 for one the API did not make).
inline std::string Sprites(const std::vector<Sprite>& sprites,
                           const std::vector<std::unique_ptr<SecretTexture>>& textures)
{
    std::string out;
    for (const Sprite& s : sprites)
    {
        int index = -1;
        for (size_t k = 0; k < textures.size(); ++k)
            if (s.kind == kSpriteTexture && s.texture == textures[k].get())
                index = static_cast<int>(k);
        out += Line("sprite %d %.6g %.6g %.6g %.6g meter %.6g texture %d", int(s.kind), double(s.xx), double(s.yy),
                    double(s.ww), double(s.hh), double(s.meter), index);
    }
    return out;
}

// Parameter faces 0..count-1 as the module's DrawParameter draws them (the
// even ones selected), captured as Textures does.
inline std::string ParameterFaces(OndrelModule& module, int count)
{
    std::vector<std::unique_ptr<SecretTexture>> faces;
    for (int i = 0; i < count; ++i)
    {
        faces.push_back(std::make_unique<SecretTexture>(1));
        module.DrawParameter(i, faces.back().get(), i % 2 == 0);
    }
    return Textures(faces);
}

// The module's body painted twice with the pointer away (the reels set
// themselves up in the first pass): the second pass's sprites, every texture
// of the API and the parameter faces 0..parameters-1.
inline std::string PaintedBody(OndrelModule& module, moduletest::TestModuleAPI& api, const Sprite& panel,
                               int parameters)
{
    MouseState away;
    away.mx = -1000;
    for (int frame = 0; frame < 2; ++frame)
    {
        api.ClearSprites();
        module.PaintBody(panel, away, nullptr);
    }
    return "-- panel\n" + Sprites(api.sprites, api.textures) + Textures(api.textures) + "-- faces\n" +
           ParameterFaces(module, parameters);
}

// "<option> <name>" of the reel's current option.
inline std::string Pick(OndrelModule::SlotMachineSelector& reel)
{
    return std::to_string(reel.SelectedIndex()) + " " + reel.GetItemName(reel.SelectedIndex());
}

// Compares text with tests/<relativePath> byte for byte.
inline void ExpectFixture(const std::string& relativePath, const std::string& text)
{
    const juce::File file = juce::File(TONVIK_SOURCE_DIR).getChildFile("tests").getChildFile(relativePath);
    const char* record = std::getenv("TONVIK_RECORD_FIXTURES");
    if (record != nullptr && std::string(record) == "1")
    {
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE(file.replaceWithData(text.data(), text.size()));
        ADD_FAILURE() << "recorded " << file.getFullPathName();
        return;
    }
    juce::MemoryBlock stored;
    ASSERT_TRUE(file.loadFileAsData(stored)) << file.getFullPathName();
    const std::string expected(static_cast<const char*>(stored.getData()), stored.getSize());
    EXPECT_EQ(text, expected) << relativePath;
}
} // namespace panelcapture
