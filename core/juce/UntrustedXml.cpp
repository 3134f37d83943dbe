#include "core/juce/UntrustedXml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <mutex>

namespace
{
juce::String TextOf(const xmlChar* text)
{
    return text != nullptr ? juce::String::fromUTF8(reinterpret_cast<const char*>(text)) : juce::String();
}

// libxml2 limits nesting to 256 levels without XML_PARSE_HUGE, so the
// recursion depth is bounded.
std::unique_ptr<juce::XmlElement> Convert(const xmlNode& node)
{
    auto element = std::make_unique<juce::XmlElement>(TextOf(node.name));
    for (const xmlAttr* a = node.properties; a != nullptr; a = a->next)
    {
        xmlChar* value = xmlNodeListGetString(node.doc, a->children, 1);
        element->setAttribute(juce::Identifier(TextOf(a->name)), TextOf(value));
        xmlFree(value);
    }
    for (const xmlNode* child = node.children; child != nullptr; child = child->next)
    {
        if (child->type == XML_ELEMENT_NODE)
            element->addChildElement(Convert(*child).release());
        else if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)
        {
            // As juce::parseXML: text of blanks only (indentation) is dropped.
            const juce::String text = TextOf(child->content);
            if (text.containsNonWhitespaceChars())
                element->addTextElement(text);
        }
    }
    return element;
}

// A DOCTYPE stops the parse before any of its declarations is read: no
// entity is ever defined, so none can be expanded (nor multiply).
void RefuseDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*)
{
    xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
}
} // namespace

std::unique_ptr<juce::XmlElement> UntrustedXml::Parse(const void* data, size_t size, size_t maxBytes)
{
    if (data == nullptr || size == 0 || size > maxBytes || size > static_cast<size_t>(INT_MAX))
        return nullptr;
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });

    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (context == nullptr)
        return nullptr;
    context->sax->internalSubset = RefuseDocumentType;
    context->sax->externalSubset = RefuseDocumentType;
    // No XML_PARSE_NOENT (entities stay unexpanded), no DTD loading, no
    // network, no messages on stderr.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    xmlDocPtr document =
        xmlCtxtReadMemory(context, static_cast<const char*>(data), static_cast<int>(size), nullptr, nullptr, options);
    std::unique_ptr<juce::XmlElement> result;
    if (document != nullptr && document->intSubset == nullptr && document->extSubset == nullptr)
        if (const xmlNode* root = xmlDocGetRootElement(document))
            result = Convert(*root);
    if (document != nullptr)
        xmlFreeDoc(document);
    xmlFreeParserCtxt(context);
    return result;
}

std::unique_ptr<juce::XmlElement> UntrustedXml::ParseFile(const juce::File& file, size_t maxBytes)
{
    if (!file.existsAsFile() || file.getSize() < 0 || static_cast<uint64_t>(file.getSize()) > maxBytes)
        return nullptr;
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
        return nullptr;
    return Parse(bytes.getData(), bytes.getSize(), maxBytes);
}
