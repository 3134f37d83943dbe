#pragma once

#include <string>
#include <vector>

// The group labels of an SFZ bank (LoadSFZBank: a built-in path or a file),
// in bank order; none for a text without groups or a file that cannot be
// read. Any thread.
std::vector<std::string> ReadSfzGroupLabels(const std::string& bankPath);

// Makes the module browser list a bank's groups through ReadSfzGroupLabels
// (PluginSelectorView::SetSfzGroupReader). Called once at start-up.
void InstallSfzGroupReader();
