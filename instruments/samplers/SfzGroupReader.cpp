/*
 * Loads a bank into a local object just to list its group labels, in bank order, and registers
 * that function with PluginSelectorView. A bank without groups gives an empty list.
 */
#include "instruments/samplers/SfzGroupReader.h"

#include "core/juce/UntrustedText.h"
#include "instruments/samplers/SfzBankLoader.h"
#include "io/PluginSelectorView.h"

std::vector<std::string> ReadSfzGroupLabels(const std::string& bankPath)
{
    SFZBank bank;
    LoadSFZBank(StringFromUntrustedText(bankPath.c_str()), bank);
    std::vector<std::string> labels;
    labels.reserve(bank.groups.size());
    for (const SfzGroup& group : bank.groups)
        labels.push_back(group.label.toStdString());
    return labels;
}

void InstallSfzGroupReader()
{
    PluginSelectorView::SetSfzGroupReader(&ReadSfzGroupLabels);
}
