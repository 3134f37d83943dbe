/*
 * Turns a buffer of draw commands back into Command records, with the fields of each command
 * sorted by type into vectors. Decode drives a Reader: it takes a code byte, lets the switch read
 * the fields that belong to that code, then stores offset and length. The Reader's number methods
 * don't check bounds, so a Has call, or the loop condition for the code byte, must come first;
 * Text checks for itself. Decoding ends at the first unknown or cut command and keeps the commands
 * read before it.
 */
#pragma once

// A reader of the draw byte code written for the tests straight from the
// command table, sharing no code with the writers: every command a writer
// produces must read back through it, field by field, to the last byte.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace drawdecoder
{
// One decoded command. Fields of different types go to separate vectors, so their order relative
// to each other is lost; the switch in Decode shows which vectors a code fills.
struct Command
{
    uint8_t code = 0;
    size_t offset = 0;                           // of the code byte
    size_t length = 0;                           // code byte included
    std::vector<float> f;                        // float fields in order (Bars: the five fields, then the values)
    std::vector<int32_t> i;                      // integer fields (Region: 4 x u16; gradient stop count; counts)
    std::vector<uint8_t> b;                      // byte fields (lines, font, radial, stop positions, style, grid cells)
    std::vector<std::array<uint8_t, 4>> colours; // red, green, blue, alpha
    std::vector<float> points;                   // Polyline x, y pairs
    std::string text;
};

struct Result
{
    std::vector<Command> commands;
    bool ok = true; // every byte read as a whole command
    std::string error;
};

// A cursor over borrowed bytes: it keeps just the pointer, so the buffer must outlive it.
class Reader
{
public:
    Reader(const uint8_t* d, size_t n) : data(d), size(n) {}

    bool Has(size_t n) const { return pos + n <= size; }
    uint8_t U8() { return data[pos++]; }
    // High byte first, unlike I32 and F32: Region fields and the Polyline count are the big-endian
    // values of the format.
    int32_t U16BE()
    {
        const int32_t v = (int32_t(data[pos]) << 8) | data[pos + 1];
        pos += 2;
        return v;
    }
    int32_t I32()
    {
        uint32_t v = 0;
        // Building the value from the last byte down makes it independent of the machine's byte
        // order: 78 56 34 12 gives 0x12345678.
        for (int k = 3; k >= 0; --k)
            v = (v << 8) | data[pos + size_t(k)];
        pos += 4;
        return int32_t(v);
    }
    float F32()
    {
        const uint32_t bits = uint32_t(I32());
        float v;
        // Copies the bit pattern; a pointer cast would break the aliasing rules.
        std::memcpy(&v, &bits, 4);
        return v;
    }
    // Reads up to the NUL, which is consumed but not stored. If the data ends first, it returns
    // false with out unchanged and pos at the end.
    bool Text(std::string& out)
    {
        const size_t start = pos;
        while (pos < size && data[pos] != 0)
            ++pos;
        if (pos >= size)
            return false;
        out.assign(reinterpret_cast<const char*>(data + start), pos - start);
        ++pos; // NUL
        return true;
    }

    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};

inline Result Decode(const uint8_t* data, size_t size)
{
    Result r;
    Reader in(data, size);
    // Returns a copy of the result, so a caller can leave Decode with it in one statement. The
    // reported byte is where reading stopped, not where the command began.
    auto fail = [&](const std::string& why) {
        r.ok = false;
        r.error = why + " at byte " + std::to_string(in.pos);
        return r;
    };
    // Checks the room for all n values first, so either all of them are read or none.
    auto floats = [&](Command& c, int n) {
        if (!in.Has(size_t(n) * 4))
            return false;
        for (int k = 0; k < n; ++k)
            c.f.push_back(in.F32());
        return true;
    };
    auto colour = [&](Command& c) {
        if (!in.Has(4))
            return false;
        // On the wire blue, green, red, alpha; kept as red, green, blue, alpha.
        std::array<uint8_t, 4> col{};
        col[2] = in.U8();
        col[1] = in.U8();
        col[0] = in.U8();
        col[3] = in.U8();
        c.colours.push_back(col);
        return true;
    };

    while (in.pos < size)
    {
        Command c;
        c.offset = in.pos;
        c.code = in.U8();
        bool good = true;
        switch (c.code)
        {
            case 1: // Region
                good = in.Has(8);
                for (int k = 0; good && k < 4; ++k)
                    c.i.push_back(in.U16BE());
                break;
            case 5: good = colour(c); break;
            case 6:
            {
                // Order of the bytes: stop count, four floats, the radial byte, then a position
                // and a colour per stop. With the code that is 19 + 5 x n bytes, or 34 for three
                // stops.
                good = in.Has(1);
                if (!good)
                    break;
                const int n = in.U8();
                c.i.push_back(n);
                good = floats(c, 4) && in.Has(1);
                if (!good)
                    break;
                c.b.push_back(in.U8()); // radial
                for (int k = 0; good && k < n; ++k)
                {
                    good = in.Has(1);
                    if (good)
                    {
                        c.b.push_back(in.U8()); // position
                        good = colour(c);
                    }
                }
                break;
            }
            case 11:
            case 13:
            case 14:
            case 123:
            case 124:
            case 125: good = floats(c, 5); break;
            case 15:
                // The two bytes cover lines and font; Text looks for the end of the string itself.
                good = floats(c, 4) && in.Has(2);
                if (good)
                {
                    c.b.push_back(in.U8()); // lines
                    c.b.push_back(in.U8()); // font
                    good = in.Text(c.text);
                }
                break;
            case 16: good = floats(c, 6); break;
            case 17: good = floats(c, 4) && in.Text(c.text); break;
            case 18:
            {
                good = floats(c, 5) && in.Has(4);
                if (!good)
                    break;
                const int32_t n = in.I32();
                c.i.push_back(n);
                // The lower limit is tested first, so a negative count never reaches floats, where
                // the conversion to size_t would make it huge.
                good = n >= 2 && floats(c, n);
                break;
            }
            case 19: good = floats(c, 7); break;
            case 30:
            {
                good = in.Has(6);
                if (!good)
                    break;
                const int32_t n = in.U16BE();
                c.i.push_back(n);
                c.f.push_back(in.F32());
                // Eight bytes per point, x and y as floats. The six bytes checked above are the
                // count and one float.
                good = in.Has(size_t(n) * 8);
                for (int32_t k = 0; good && k < 2 * n; ++k)
                    c.points.push_back(in.F32());
                break;
            }
            case 43:
            {
                good = in.Has(8);
                if (!good)
                    break;
                const int32_t cols = in.I32(), rows = in.I32();
                c.i.push_back(cols);
                c.i.push_back(rows);
                // Unsigned arithmetic, so a negative count wraps without undefined behaviour; the
                // sign tests on the next line reject it before n is used.
                const size_t n = size_t(cols) * size_t(rows) * 4;
                good = cols >= 0 && rows >= 0 && in.Has(n);
                if (good)
                {
                    c.b.assign(in.data + in.pos, in.data + in.pos + n);
                    in.pos += n;
                }
                break;
            }
            case 76: good = floats(c, 3); break;
            case 77:
                // Two integers and two floats, checked together so that no integer is read from a
                // cut command.
                good = in.Has(16);
                if (good)
                {
                    c.i.push_back(in.I32());
                    c.i.push_back(in.I32());
                    good = floats(c, 2);
                }
                break;
            case 116: good = floats(c, 9); break;
            case 117: good = floats(c, 6); break;
            case 118: good = floats(c, 7); break;
            case 122:
                good = floats(c, 4) && in.Has(1);
                if (good)
                    c.b.push_back(in.U8());
                break;
            // Commands carry no general length field, so an unknown code can't be skipped and
            // decoding has to end here.
            default: return fail("unknown code " + std::to_string(c.code));
        }
        if (!good)
            return fail("command " + std::to_string(c.code) + " cut short");
        c.length = in.pos - c.offset;
        // Reached by complete commands alone; a cut one has already returned through fail.
        r.commands.push_back(std::move(c));
    }
    return r;
}

// Commands of one code, in order.
inline std::vector<Command> OfCode(const Result& r, uint8_t code)
{
    std::vector<Command> out;
    for (const auto& c : r.commands)
        if (c.code == code)
            out.push_back(c);
    return out;
}
}
