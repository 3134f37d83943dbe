#pragma once

// Makers for the rows of the host-processor family. A module that has no host
// class of its own is hosted by a plain ModuleHostProcessor carrying the row's
// name pair; a row with a host class builds that class with the row's
// constructor form.
//
//   { ..., &MakeModuleHost<GainModule, WithLoadData> }
//   { ..., &MakeHostClass<ChainProcessor> }
#include "framework/HostProcessorFamily.h"
#include "framework/ModuleHostProcessor.h"

#include <memory>

// What a plainly hosted module gets after its host's API.
enum class ModuleArguments
{
    None,          // Module(hostApi)
    WithLoadData,  // Module(hostApi, loadData)
    WithEngine,    // Module(hostApi, engine)
    WithEngineData // Module(hostApi, engine, loadData)
};

template <class Module, ModuleArguments arguments>
std::unique_ptr<VSTHostProcessor> MakeModuleHost(const HostArguments& a)
{
    auto host = std::make_unique<ModuleHostProcessor>(a.api, a.row.hostName, a.row.description, a.host);
    ModuleAPI& hostApi = *host->GetModuleAPI();
    if constexpr (arguments == ModuleArguments::WithLoadData)
        host->SetModule(new Module(hostApi, a.data));
    else if constexpr (arguments == ModuleArguments::WithEngine)
        host->SetModule(new Module(hostApi, a.engine));
    else if constexpr (arguments == ModuleArguments::WithEngineData)
        host->SetModule(new Module(hostApi, a.engine, a.data));
    else
        host->SetModule(new Module(hostApi));
    return host;
}

// A host class constructed with the row's form.
template <class Host>
std::unique_ptr<VSTHostProcessor> MakeHostClass(const HostArguments& a)
{
    switch (a.row.form)
    {
        case HostForm::ApiHostData:
            if constexpr (std::is_constructible_v<Host, ModuleAPI&, int, const LoadData&>)
                return std::make_unique<Host>(a.api, a.host, a.data);
            break;
        case HostForm::ApiHost:
            if constexpr (std::is_constructible_v<Host, ModuleAPI&, int>)
                return std::make_unique<Host>(a.api, a.host);
            break;
        case HostForm::ApiEngineHostData:
            if constexpr (std::is_constructible_v<Host, ModuleAPI&, OndrelEngine&, int, const LoadData&>)
                return std::make_unique<Host>(a.api, a.engine, a.host, a.data);
            break;
        case HostForm::ApiEngineHost:
            if constexpr (std::is_constructible_v<Host, ModuleAPI&, OndrelEngine&, int>)
                return std::make_unique<Host>(a.api, a.engine, a.host);
            break;
        case HostForm::ApiHostEngine:
            if constexpr (std::is_constructible_v<Host, ModuleAPI&, int, OndrelEngine&>)
                return std::make_unique<Host>(a.api, a.host, a.engine);
            break;
        case HostForm::DataOnly:
            if constexpr (std::is_constructible_v<Host, const LoadData&>)
                return std::make_unique<Host>(a.data);
            break;
        case HostForm::NoArguments:
            if constexpr (std::is_default_constructible_v<Host>)
                return std::make_unique<Host>();
            break;
    }
    // The class has no constructor of the row's form: a wiring mistake.
    jassertfalse;
    return nullptr;
}
