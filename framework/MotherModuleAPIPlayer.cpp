// The operations of the host services that act on player 0: host table,
// parameter tables, cables, rack lock and CPU loads. While the engine has no
// player 0 they give the answers of an empty rack.
#include "framework/MotherModuleAPI.h"

#include "engine/OndrelEngine.h"
#include "framework/ParameterCables.h"

OndrelPlayer* MotherModuleAPI::GetPlayer() const
{
    return nullptr;
}

bool MotherModuleAPI::CheckConnectionLoops() { return true; }
bool MotherModuleAPI::IsMultiThreaded() { return false; }
const float* MotherModuleAPI::GetCpuLoadHistory() { return nullptr; }
HostEntry* MotherModuleAPI::GetHostEntry(int) { return nullptr; }
HostEntry* MotherModuleAPI::FindHostEntry(int) { return nullptr; }
void MotherModuleAPI::ListHostEntries(std::map<int, HostEntry*>&) {}
bool MotherModuleAPI::SaveHostState(int, ByteBuffer&, int) { return false; }
juce::CriticalSection* MotherModuleAPI::GetPlayerRecord() { return nullptr; }
bool MotherModuleAPI::IsHostBypassed(int) { return true; }
void MotherModuleAPI::SetHostColour(int, CanvasColor) {}
ParameterRecord* MotherModuleAPI::GetParameterBlock(int) { return nullptr; }
const ParameterRecord* MotherModuleAPI::GetDrawnParameterBlock(int) { return nullptr; }
RouteNode* MotherModuleAPI::GetChainTree() { return nullptr; }
int MotherModuleAPI::GetPortType(int, int) { return 0; }
void MotherModuleAPI::SetPortType(int, int, int) {}
std::pair<int, int> MotherModuleAPI::FindParameter(const ParameterRecord&) { return { -1, -1 }; }
bool MotherModuleAPI::IsParameterLinked(const ParameterRecord*) { return false; }
void MotherModuleAPI::Disconnect(PluginHostID, int, int) {}
bool MotherModuleAPI::ConnectParameters(int, int, int, int) { return false; }
bool MotherModuleAPI::SnapshotParameters() { return false; }
