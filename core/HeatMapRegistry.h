#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// The float maps that the HeatMap draw command may show. A list names its map
// by the address of the values (the command's 8-byte field), but the renderer
// never follows an address read out of list bytes: it draws a map only while
// its writer has that address registered here with at least as many values as
// the command asks for. Writers register a map before writing the command and
// unregister it before the memory goes (HeatMapBuffer does both); the values
// may change in between. Any thread except the audio thread: a mutex guards
// the table and is held while the renderer reads the values.
namespace HeatMapRegistry
{

// Registers count values at values (a second registration of the same address
// replaces the first). Nothing for a null address or a count below 1.
void Register(const float* values, int64_t count);
void Unregister(const float* values);

// Calls read with the values when address is registered with at least count
// values, holding the registry's lock during the call; false otherwise.
bool Read(uint64_t address, int64_t count, const std::function<void(const float*)>& read);

} // namespace HeatMapRegistry

// A map of columns x rows values (row by row, 0..1) registered for as long as
// the object lives.
class HeatMapBuffer
{
public:
    HeatMapBuffer(int32_t columns, int32_t rows);
    ~HeatMapBuffer();
    HeatMapBuffer(const HeatMapBuffer&) = delete;
    HeatMapBuffer& operator=(const HeatMapBuffer&) = delete;

    int32_t Columns() const { return columns; }
    int32_t Rows() const { return rows; }
    float* Values() { return values.data(); }
    const float* Values() const { return values.data(); }

private:
    int32_t columns;
    int32_t rows;
    std::vector<float> values;
};
