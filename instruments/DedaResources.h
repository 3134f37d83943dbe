#pragma once

#include "instruments/DedaTables.h"

#include <cstddef>
#include <string>

// The ".deda" instruments built into the program (made by
// scripts/make-deda.py): each a zstd frame holding an archive image whose
// entry "ddd" is the record stream.
struct DedaResource
{
    const char* name; // "baritonesax_deda"
    const unsigned char* bytes;
    size_t size;
};

// The built-in resource of that name; null when the program has none.
const DedaResource* FindDedaResource(const std::string& name);

// Decodes the resource and reads its "ddd" entry into tables. False (tables
// empty) when the resource is missing, does not decompress or holds no entry.
bool LoadDedaResource(const std::string& name, DedaTables& tables);
// The same for resource bytes held by the caller.
bool LoadDedaBytes(const void* bytes, size_t size, DedaTables& tables);
