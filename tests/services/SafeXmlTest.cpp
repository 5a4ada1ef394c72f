#include "services/SafeXml.h"

#include <gtest/gtest.h>
#include <cstring>

namespace
{
std::string nested (int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}
} // namespace

TEST (SafeXml, ReadsWellFormedDocuments)
{
    static const char withZero[] = "<Morvel x=\"zero\"/>\0<<garbage \xff";
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n";
    const std::pair<std::string, const char*> cases[] = {
        { header + "<Morvel data_version=\"1\" comments=\"\"/>\r\n", "" },
        { "\xef\xbb\xbf<Morvel x=\"bom\"/>", "bom" },
        { "<!-- before --><?pi data?>\n<Morvel x='single'><!-- a > b --><![CDATA[<not an element>]]></Morvel>", "single" },
        { "<Morvel x=\"a > b / c\"><c y=\"&lt;&amp;&gt;&quot;&apos;&#65;&#x42;\"/></Morvel >", "a > b / c" },
        { "<Morvel x=\"gr\xc3\xbc\xc3\x9f\xe2\x80\x93\xf0\x9f\x8e\xb9\"/>", "gr\xc3\xbc\xc3\x9f\xe2\x80\x93\xf0\x9f\x8e\xb9" },
        // Text after a zero byte, or after the root (the VST3 wrapper's own data), is not read.
        { std::string (withZero, sizeof (withZero) - 1), "zero" },
        { "<Morvel x=\"tail\"/>JUCEPrivateData\xff\xfe<", "tail" },
    };
    for (const auto& [text, x] : cases)
    {
        const auto root = SafeXml::parse (text);
        ASSERT_NE (root, nullptr) << text;
        EXPECT_EQ (root->getTagName(), "Morvel");
        EXPECT_EQ (root->getStringAttribute ("x"), juce::String::fromUTF8 (x)) << text;
    }

    const auto root = SafeXml::parse ("<r><c y=\"&lt;&amp;&#65;&#x42;\"/></r>");
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getChildElement (0)->getStringAttribute ("y"), "<&AB");

    const auto deepest = SafeXml::parse (nested (SafeXml::maxDepth));
    ASSERT_NE (deepest, nullptr);
    EXPECT_EQ (deepest->getTagName(), "a");
}

TEST (SafeXml, RefusesDamagedOrHostileDocumentsBeforeParsing)
{
    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";

    const std::pair<const char*, std::string> cases[] = {
        { "empty", "" },
        { "not XML", "this is not a state" },
        { "only a header", "<?xml version=\"1.0\"?>" },
        { "truncated", "<Morvel a=\"1\"><params><data_1 value=\"0.5\"/>" },
        { "truncated in an attribute", "<Morvel a=\"1" },
        { "truncated in a tag", "<Morvel a=\"1\"" },
        { "unterminated comment", "<Morvel><!-- </Morvel>" },
        { "unterminated CDATA", "<Morvel><![CDATA[ </Morvel>" },
        { "mismatched end tag", "<Morvel><a></b></Morvel>" },
        { "one level too deep", nested (SafeXml::maxDepth + 1) },
        { "deeply nested, unclosed", deep },
        { "deeply nested", nested (100000) },
        { "DTD with entities",
          "<?xml version=\"1.0\"?><!DOCTYPE lol [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><lol>&b;</lol>" },
        { "declaration inside an element", "<Morvel><!ELEMENT x ANY></Morvel>" },
        { "processing instruction inside an element, text after it", "<Morvel>\n<?pi?>text</Morvel>" },
        { "undefined entity", "<Morvel a=\"&foo;\"/>" },
        { "entity without semicolon", "<Morvel a=\"&amp\"/>" },
        { "character reference to zero", "<Morvel a=\"&#0;\"/>" },
        { "character reference to a surrogate", "<Morvel a=\"&#xD800;\"/>" },
        { "character reference beyond Unicode", "<Morvel a=\"&#x110000;\"/>" },
        { "empty character reference", "<Morvel a=\"&#;\"/>" },
        { "overlong character reference", "<Morvel a=\"&#00000065;\"/>" },
        { "less-than in an attribute", "<Morvel a=\"<b>\"/>" },
        { "space after less-than", "<Morvel>< b/></Morvel>" },
        { "attribute without value", "<Morvel a/>" },
        { "attributes without a blank", "<Morvel a=\"1\"b=\"2\"/>" },
        { "text before the root", "x<Morvel/>" },
        { "overlong UTF-8", "<Morvel a=\"\xc0\x80\"/>" },
        { "UTF-8 surrogate", "<Morvel a=\"\xed\xa0\x80\"/>" },
        { "UTF-8 beyond Unicode", "<Morvel a=\"\xf4\x90\x80\x80\"/>" },
        { "lone continuation byte", "<Morvel a=\"\x80\"/>" },
        { "truncated UTF-8 sequence", "<Morvel a=\"\xe2\x82\"/>" },
        { "Latin-1 text", "<Morvel a=\"Gr\xfc\xdf\x65\"/>" },
    };
    for (const auto& [what, text] : cases)
        EXPECT_EQ (SafeXml::parse (text), nullptr) << what;

    EXPECT_EQ (SafeXml::parse (nullptr, 10), nullptr);
}

TEST (SafeXml, Utf8Validation)
{
    const std::pair<const char*, bool> cases[] = {
        { "", true },
        { "plain", true },
        { "\xc2\x80\xdf\xbf", true },
        { "\xe0\xa0\x80\xef\xbf\xbf", true },
        { "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", true },
        { "\xc1\xbf", false },
        { "\xe0\x9f\xbf", false },
        { "\xf0\x8f\xbf\xbf", false },
        { "\xf5\x80\x80\x80", false },
        { "\xff", false },
        { "a\xc3", false },
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ (SafeXml::isValidUtf8 (text, std::strlen (text)), valid) << text;
}
