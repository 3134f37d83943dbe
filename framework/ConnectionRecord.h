#pragma once

#include "core/Sprite.h"

#include <cstdint>

// One cable end drawn by the rack: a widget a module registered during its
// paint pass, with the port type its parameter had at that time.
struct ConnectionRecord
{
    int32_t host = 0; // never 0 once stored: the own host is filled in
    int32_t parameter = 0;
    int32_t portType = 0; // ModuleAPI::GetPortType(host, parameter) at registration
    Sprite rect;          // the widget's rectangle
};
