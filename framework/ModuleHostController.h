#pragma once

#include "framework/ControllerCommandRequest.h"

#include <string>

class OndrelEngine;
struct KeyState;
struct PatchInfo;

// What the module host services need of the application controller, which
// owns them: its engine, its settings, its two command queues, the key state
// of the current frame, the window size, the focused parameter, the plug-in
// scan and its log file. The controller implements it; the host services
// reach everything outside themselves through it.
class ModuleHostController
{
public:
    virtual ~ModuleHostController() = default;

    // Null while no engine exists.
    virtual OndrelEngine* GetEngine() const = 0;

    // The value stored for the key, "" when it has none.
    virtual std::string GetSetting(const std::string& key) = 0;

    // Makes the command of the request and pushes it on the command queue;
    // false when it was not queued.
    virtual bool QueueCommand(const ControllerCommandRequest& request) = 0;
    // Pushes a download of url into folder on the download queue (kept apart
    // from the command queue).
    virtual bool QueueDownload(const std::string& url, const std::string& folder, int flag) = 0;

    virtual const KeyState& GetKeyState() const = 0;
    // The rack rows of the current patch record (1 to 3).
    virtual int GetRackRows() const { return 2; }
    // The current patch record; null when there is none.
    virtual const PatchInfo* GetCurrentPatchInfo() const { return nullptr; }
    // The current patch's path, copied where its writers cannot change it
    // under the reader. Any thread.
    virtual std::string GetCurrentPatchPath() const { return {}; }

    // The render area in pixels and its dots per inch.
    virtual void SetWindowSize(int width, int height, float dpi) = 0;
    virtual void GetWindowSize(int& width, int& height, float& dpi) const = 0;

    // The one focused (host, parameter) pair of the user interface.
    virtual void SetFocusParameter(int host, int parameter) = 0;
    virtual void GetFocusParameter(int& host, int& parameter) const = 0;

    // Plug-in scan: start one (nothing while one runs); whether a scanner
    // exists; its state (the newest message and true while it runs, false
    // once finished or when none exists; count: plug-ins in the engine's
    // default list as last counted); ask it to stop (true when no scan is
    // left unfinished).
    virtual void ScanForPlugins() = 0;
    virtual bool HasPluginScan() const = 0;
    virtual bool GetPluginScanStatus(std::string& text, int& count) = 0;
    virtual bool AbortPluginScan() = 0;

    // A line for the controller's log file.
    virtual void LogToFile(const std::string& text) = 0;
};
