// XML from outside through libxml2: a document JUCE wrote reads back as the
// same element tree; documents with a DTD, damaged ones and oversized ones
// give nothing.
#include "core/juce/UntrustedXml.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Passes pointer and length, so the length alone decides where the text ends.
std::unique_ptr<juce::XmlElement> ParseText(const std::string& text, size_t maxBytes = UntrustedXml::kMaxBytes)
{
    return UntrustedXml::Parse(text.data(), text.size(), maxBytes);
}
} // namespace

TEST(UntrustedXml, ADocumentJuceWroteReadsBackTheSame)
{
    juce::XmlElement root("TonvikPatch");
    root.createNewChildElement("instrument-gain")->setAttribute("value", 0.25);
    // These characters have to be escaped in an attribute, so the round trip covers both escaping
    // and unescaping.
    root.createNewChildElement("notewright1")->setAttribute("value", "Chain & \"Sustain\" <1>");
    auto* nested = root.createNewChildElement("description");
    // Covers a two-byte UTF-8 character and a line break inside element text.
    nested->addTextElement("Text with \xc3\xa4 and a\nline break");
    nested->createNewChildElement("empty");
    const juce::String written = root.toString();
    const std::string text = written.toStdString();
    const std::unique_ptr<juce::XmlElement> read = ParseText(text);
    ASSERT_NE(read, nullptr);
    // Comparing the written form covers names, attributes, text and nesting at once.
    EXPECT_EQ(read->toString(), written);
}

TEST(UntrustedXml, DtdsDamagedAndOversizedDocumentsGiveNothing)
{
    // l2 stands for eight times "lol", 24 characters, and is used both in an attribute and in the
    // element text.
    const std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY l \"lol\"><!ENTITY l2 "
                               "\"&l;&l;&l;&l;&l;&l;&l;&l;\">]><a v=\"&l2;\">&l2;</a>";
    // Here the DTD is only named by a path and the entity x is not declared in the document.
    const std::string external = "<!DOCTYPE a SYSTEM \"/etc/passwd\"><a>&x;</a>";
    for (const std::string& text :
         {laughs, external, std::string("<!DOCTYPE a [<!ENTITY e \"xxamp;&\">]><a>&e;</a>"), std::string("<a>&#x"),
          std::string("<a b=\"&#x"), std::string("<a><b></a>"), std::string("not xml"), std::string()})
        EXPECT_EQ(ParseText(text), nullptr) << text;

    const std::string small = "<a value=\"1\"/>";
    // The limit is inclusive: this text has 14 bytes, so 14 lets it through and 13 does not.
    EXPECT_NE(ParseText(small, small.size()), nullptr);
    EXPECT_EQ(ParseText(small, small.size() - 1), nullptr);
}
