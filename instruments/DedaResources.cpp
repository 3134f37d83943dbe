/*
 * Finds a compiled-in instrument by name, unpacks it in memory and hands its record stream to
 * DedaTables::Read. LoadDedaResource does the lookup and passes the bytes to LoadDedaBytes, which
 * decompresses them, opens the result as an archive and reads one entry. Both empty the caller's
 * tables on the way to a failure, so nothing of an earlier instrument survives a failed load.
 */
#include "instruments/DedaResources.h"

#include "framework/ArchiveFileTree.h"
#include "framework/LoadFileData.h"

extern const unsigned char TonvikDedaBaritoneSax[];
extern const size_t TonvikDedaBaritoneSaxSize;
extern const unsigned char TonvikDedaBassoonSustain[];
extern const size_t TonvikDedaBassoonSustainSize;
extern const unsigned char TonvikDedaBassTrombone[];
extern const size_t TonvikDedaBassTromboneSize;
extern const unsigned char TonvikDedaClarinetSustain[];
extern const size_t TonvikDedaClarinetSustainSize;
extern const unsigned char TonvikDedaFrenchHornSustain[];
extern const size_t TonvikDedaFrenchHornSustainSize;
extern const unsigned char TonvikDedaRhodes[];
extern const size_t TonvikDedaRhodesSize;
extern const unsigned char TonvikDedaSteinway[];
extern const size_t TonvikDedaSteinwaySize;

const DedaResource* FindDedaResource(const std::string& name)
{
    static const DedaResource resources[] = {
        {"baritonesax_deda", TonvikDedaBaritoneSax, TonvikDedaBaritoneSaxSize},
        {"bassoonsustain_deda", TonvikDedaBassoonSustain, TonvikDedaBassoonSustainSize},
        {"basstrombone_deda", TonvikDedaBassTrombone, TonvikDedaBassTromboneSize},
        {"clarinetsustain_deda", TonvikDedaClarinetSustain, TonvikDedaClarinetSustainSize},
        {"frenchhornsustain_deda", TonvikDedaFrenchHornSustain, TonvikDedaFrenchHornSustainSize},
        {"rhodes_deda", TonvikDedaRhodes, TonvikDedaRhodesSize},
        {"steinway_deda", TonvikDedaSteinway, TonvikDedaSteinwaySize},
    };
    // The match is exact and case-sensitive, and the pointer returned stays valid because the
    // array is static.
    for (const DedaResource& r : resources)
        if (name == r.name)
            return &r;
    return nullptr;
}

bool LoadDedaBytes(const void* bytes, size_t size, DedaTables& tables)
{
    tables.Clear();
    ByteBuffer image;
    if (bytes == nullptr || DecodeFileData(bytes, size, kFileDataZstd, image).isNotEmpty())
        return false;
    const auto tree = ArchiveFileTree::FromMemory(image);
    if (tree == nullptr)
        return false;
    FileTree* entry = tree->GetFolder("ddd");
    if (entry == nullptr || entry->GetData() == nullptr)
        return false;
    // The bytes are reached through the tree, so it has to stay alive until Read has copied them
    // into the tables' own buffers.
    const ByteBuffer& data = *entry->GetData();
    DedaTables::Read(tables, data.data, static_cast<size_t>(data.size));
    // One applied record is enough for success: a stream that breaks off later still loads with
    // the records before the break.
    return !tables.IsEmpty();
}

bool LoadDedaResource(const std::string& name, DedaTables& tables)
{
    const DedaResource* resource = FindDedaResource(name);
    if (resource == nullptr)
    {
        tables.Clear();
        return false;
    }
    return LoadDedaBytes(resource->bytes, resource->size, tables);
}
