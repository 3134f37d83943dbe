#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

// XML that comes from outside the program (a shared legacy patch) is parsed
// by libxml2, not by juce::XmlDocument, which loops forever or reads past its
// buffer on some damaged documents. The parser never touches the network,
// loads no DTD and expands no entity; a document that declares a DTD is
// refused whole, as is one larger than maxBytes. The result is the same tree
// of juce::XmlElement that juce::parseXML gives for a well-formed document
// (elements, attributes, text and CDATA; text of blanks only, comments and
// processing instructions dropped), or null. Any thread; nothing is logged.
namespace UntrustedXml
{
constexpr size_t kMaxBytes = 64 * 1024 * 1024;

std::unique_ptr<juce::XmlElement> Parse(const void* data, size_t size, size_t maxBytes = kMaxBytes);
// Null also when the file is missing, unreadable or larger than maxBytes
// (it is then not read).
std::unique_ptr<juce::XmlElement> ParseFile(const juce::File& file, size_t maxBytes = kMaxBytes);
} // namespace UntrustedXml
