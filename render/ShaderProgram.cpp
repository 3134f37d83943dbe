/*
 * Builds OpenGL programs from source text and sets their uniforms by name. A build runs both
 * compiles and the link even after a failure, so one call can gather up to three reports in the
 * caller's error text. A single flag, passed by reference through the steps, decides at the end
 * whether the program is kept or deleted.
 */
#include "render/ShaderProgram.h"

#include <juce_opengl/juce_opengl.h>

using namespace juce::gl;

namespace
{
constexpr GLsizei kLogLength = 512;

void AppendLog(std::string& errors, const char* prefix, const char* log)
{
    errors += prefix;
    errors += log;
    if (errors.empty() || errors.back() != '\n')
        errors += '\n';
}

// Returns the shader object even when compiling failed, so the caller has to delete it either way.
// ok is only ever cleared here, which lets a vertex failure survive a fragment stage that
// compiles.
GLuint Compile(GLenum stage, const char* source, ShaderErrorForm form, std::string& errors, bool& ok)
{
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint status = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == 0)
    {
        // Zero-filled, so the log reads as an empty string if the driver writes nothing.
        char log[kLogLength + 1] = {};
        glGetShaderInfoLog(shader, kLogLength, nullptr, log);
        AppendLog(errors,
                  form == ShaderErrorForm::ownLines ? "\nError in compilation of shader:\n"
                                                    : "Error in compilation of shader: ",
                  log);
        ok = false;
    }
    return shader;
}
} // namespace

uint32_t BuildShaderProgram(const char* vertexSource, const char* fragmentSource,
                            const std::vector<std::pair<uint32_t, const char*>>& attributes, ShaderErrorForm form,
                            std::string& errors)
{
    bool ok = true;
    const GLuint vertex = Compile(GL_VERTEX_SHADER, vertexSource, form, errors, ok);
    const GLuint fragment = Compile(GL_FRAGMENT_SHADER, fragmentSource, form, errors, ok);
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // Attribute locations take effect at the next link, so they have to be bound before
    // glLinkProgram.
    for (const auto& [location, name] : attributes)
        glBindAttribLocation(program, location, name);
    glLinkProgram(program);
    GLint status = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status == 0)
    {
        char log[kLogLength + 1] = {};
        glGetProgramInfoLog(program, kLogLength, nullptr, log);
        AppendLog(errors,
                  form == ShaderErrorForm::ownLines ? "\nError in linking of shaders:\n"
                                                    : "Error in linking of shaders: ",
                  log);
        ok = false;
    }
    // The linked program no longer needs its shaders. A shader still attached would only be marked
    // for deletion, so detaching first lets the deletes free both at once.
    glDetachShader(program, vertex);
    glDetachShader(program, fragment);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    if (!ok)
    {
        glDeleteProgram(program);
        program = 0;
    }
    return program;
}

// The location is looked up in program, but glUniform writes to the program in use, so the caller
// must have made this one current with glUseProgram. The other setters need the same.
void SetUniform(uint32_t program, const char* name, float value)
{
    const GLint at = glGetUniformLocation(program, name);
    if (at != -1)
        glUniform1f(at, value);
}

void SetUniform(uint32_t program, const char* name, float a, float b, float c)
{
    const GLint at = glGetUniformLocation(program, name);
    if (at != -1)
        glUniform3f(at, a, b, c);
}

void SetUniform(uint32_t program, const char* name, float a, float b, float c, float d)
{
    const GLint at = glGetUniformLocation(program, name);
    if (at != -1)
        glUniform4f(at, a, b, c, d);
}

void SetUniformInt(uint32_t program, const char* name, int value)
{
    const GLint at = glGetUniformLocation(program, name);
    if (at != -1)
        glUniform1i(at, value);
}
