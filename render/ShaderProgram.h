#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Compiling and linking the GLSL 330 programs of the sprite renderers. Needs
// a current OpenGL 3.2 core context; render thread only.

// How a renderer reports a failed build: the curve renderer puts its texts on
// lines of their own, the canvases in one line.
enum class ShaderErrorForm
{
    ownLines,
    oneLine
};

// Compiles both stages, binds the given attribute locations and links. Each
// failing step appends its prefix and the info log (up to 512 characters),
// ending with a newline, to errors. Returns the program, or 0 when anything
// failed (the shader objects are always deleted).
uint32_t BuildShaderProgram(const char* vertexSource, const char* fragmentSource,
                            const std::vector<std::pair<uint32_t, const char*>>& attributes, ShaderErrorForm form,
                            std::string& errors);

// Sets a float uniform when the program has it (a location of -1 is skipped).
void SetUniform(uint32_t program, const char* name, float value);
void SetUniform(uint32_t program, const char* name, float a, float b, float c);
void SetUniform(uint32_t program, const char* name, float a, float b, float c, float d);
void SetUniformInt(uint32_t program, const char* name, int value);
