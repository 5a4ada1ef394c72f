/*
 * Tests SafeXml, a checked XML reader. parse returns a JUCE element tree or null, and isReadable
 * gives the same verdict without returning a tree, so expectRead holds both to one expectation.
 * The tests cover documents that must read: headers, a BOM, comments, CDATA, references, UTF-8,
 * and text after a zero byte or after the root. They also cover values decoded onto the right
 * elements, a round trip through createDocumentText, each size bound at and one past its limit, a
 * list of malformed or hostile inputs, and the UTF-8 check alone.
 */
#include "services/SafeXml.h"

#include "services/XmlNumbers.h"

#include <gtest/gtest.h>
#include <cstring>
#include <functional>

namespace
{
// Opens depth levels of <a> and then closes them, so nested(3) is three levels deep and the root
// counts as level 1.
std::string nested (int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

std::string repeated (const std::string& text, std::size_t count)
{
    std::string all;
    // Reserves the full length first, because the bound tests build documents of many thousands of
    // copies.
    all.reserve (text.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        all += text;
    return all;
}

// n attributes named a0, a1, ... with empty values, each after a blank.
std::string attributes (int n)
{
    std::string text;
    for (int i = 0; i < n; ++i)
        text += " a" + std::to_string (i) + "=\"\"";
    return text;
}

void expectRead (const std::string& text, bool accepted, const std::string& what)
{
    // Both entry points must agree: parse yields a tree exactly when isReadable returns true for
    // the same bytes.
    EXPECT_EQ (SafeXml::parse (text) != nullptr, accepted) << what;
    EXPECT_EQ (SafeXml::isReadable (text.data(), text.size()), accepted) << what;
}
} // namespace

TEST (SafeXml, ReadsWellFormedDocuments)
{
    // The literal holds a zero byte; sizeof minus 1 keeps everything up to, but not including, the
    // terminator, so the bytes after the zero reach the reader.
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
        // The expected value is UTF-8 bytes, so it goes through fromUTF8 to compare with what the
        // reader decoded.
        EXPECT_EQ (root->getStringAttribute ("x"), juce::String::fromUTF8 (x)) << text;
    }

    const auto root = SafeXml::parse ("<r><c y=\"&lt;&amp;&#65;&#x42;\"/></r>");
    ASSERT_NE (root, nullptr);
    // Named references and numeric ones, decimal and hex, are all decoded in attribute values,
    // giving "<&AB" here.
    EXPECT_EQ (root->getChildElement (0)->getStringAttribute ("y"), "<&AB");

    // A document exactly maxDepth deep is accepted, and the refusal list below holds the same
    // document at maxDepth + 1.
    const auto deepest = SafeXml::parse (nested (SafeXml::maxDepth));
    ASSERT_NE (deepest, nullptr);
    EXPECT_EQ (deepest->getTagName(), "a");

    // The bound applies to the text before the first zero byte.
    auto padded = std::string ("<Morvel/>") + '\0' + std::string (SafeXml::maxDocumentBytes, 'x');
    // Everything after the zero byte is dropped before the size check, so maxDocumentBytes of
    // padding does not push the document over.
    EXPECT_NE (SafeXml::parse (padded), nullptr);
}

TEST (SafeXml, ValuesWithReferencesAreDecodedOntoTheirOwnElements)
{
    // JUCE is handed these values empty; each must land on its own element and attribute.
    const auto root = SafeXml::parse ("<r a=\"&amp;1\" b='plain'>"
                                      "<x/>text &amp; more<![CDATA[<c>]]>"
                                      "<y b=\"2\" c=\"&lt;&#13;&#10;&quot;'&#x1F3B9;&gt;\"><z d=\"x&apos;\"/></y>"
                                      "<w e='&quot;&#233;' f=\"\"/>"
                                      "</r>");
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getAttributeName (0), "a");
    EXPECT_EQ (root->getStringAttribute ("a"), "&1");
    EXPECT_EQ (root->getStringAttribute ("b"), "plain");
    // Text and CDATA content join into the sub-text with &amp; decoded, while the markup inside
    // CDATA stays literal.
    EXPECT_EQ (root->getAllSubText(), "text & more<c>");
    const auto* y = root->getChildByName ("y");
    ASSERT_NE (y, nullptr);
    EXPECT_EQ (y->getStringAttribute ("b"), "2");
    // &#13;&#10; decode to carriage return and line feed, and the hex reference becomes a
    // four-byte UTF-8 character.
    EXPECT_EQ (y->getStringAttribute ("c"), juce::String::fromUTF8 ("<\r\n\"'\xf0\x9f\x8e\xb9>"));
    EXPECT_EQ (y->getChildByName ("z")->getStringAttribute ("d"), "x'");
    const auto* w = root->getChildByName ("w");
    EXPECT_EQ (w->getStringAttribute ("e"), juce::String::fromUTF8 ("\"\xc3\xa9"));
    // The empty attribute f is kept at index 1, after e, so both empty values and attribute order
    // survive.
    EXPECT_EQ (w->getAttributeName (1), "f");
    EXPECT_EQ (root->getChildByName ("x")->getNumAttributes(), 0);
}

TEST (SafeXml, ADocumentJuceWroteReadsBackToTheSameText)
{
    // A preset's comment rewrite writes the parsed document again: every value must survive.
    juce::XmlElement root ("Morvel");
    root.setAttribute ("comments", "QUJD");
    root.setAttribute ("escaped", juce::String::fromUTF8 ("a&b<c>d\"e'f\tg\r\nh \xc3\xbc\xe2\x80\x93"));
    auto* child = root.createNewChildElement ("child");
    child->setAttribute ("value", "&&&&");
    child->createNewChildElement ("inner")->setAttribute ("x", "\"'");
    const auto text = createDocumentText (root);

    const auto again = SafeXml::parse (text.toStdString());
    ASSERT_NE (again, nullptr);
    // Passing false makes attribute order count, and writing the parsed tree again must reproduce
    // the text byte for byte.
    EXPECT_TRUE (again->isEquivalentTo (&root, false));
    EXPECT_EQ (createDocumentText (*again), text);
}

TEST (SafeXml, EachBoundHoldsUpToItsLimit)
{
    using SafeXml::maxAttributes;
    using SafeXml::maxAttributesPerElement;
    using SafeXml::maxDistinctNames;
    using SafeXml::maxElements;
    // The root r takes one element and one name toward the bounds, which is why the counts below
    // subtract 1.
    const auto wrapped = [] (const std::string& children) { return "<r>" + children + "</r>"; };
    // Each makes a document at its bound when extra is 0, one beyond it when extra is 1.
    const std::pair<const char*, std::function<std::string (int)>> cases[] = {
        { "elements", [&] (int extra) { return wrapped (repeated ("<a/>", (size_t) (maxElements - 1 + extra))); } },
        { "elements and CDATA sections",
          [&] (int extra) { return wrapped (repeated ("<![CDATA[]]>", (size_t) (maxElements / 2 - 1 + extra)) + repeated ("<a/>", maxElements / 2)); } },
        { "attributes",
          [&] (int extra)
          {
              const int perElement = 250;
              // Full elements of 250 attributes each, then one more element with extra attributes,
              // so extra 1 adds exactly one attribute to the total.
              return wrapped (repeated ("<a" + attributes (perElement) + "/>", maxAttributes / perElement) + "<a" + attributes (extra) + "/>");
          } },
        { "attributes of one element", [&] (int extra) { return "<r" + attributes (maxAttributesPerElement + extra) + "/>"; } },
        { "distinct names",
          [&] (int extra)
          {
              std::string children;
              // Together with the root's "r", these names n0 up to n(maxDistinctNames - 2) make
              // maxDistinctNames distinct names.
              for (int i = 0; i < maxDistinctNames - 1 + extra; ++i)
                  children += "<n" + std::to_string (i) + "/>";
              return wrapped (children);
          } },
        { "bytes of names",
          [&] (int extra)
          {
              // rest is the name bytes left after the root's one-byte "r". It is split into
              // 1024-byte names plus one name of the remainder, and extra lengthens only that last
              // name.
              const std::size_t length = 1024, rest = SafeXml::maxNameBytes - 1; // "r" is the first
              return wrapped (repeated ("<" + std::string (length, 'n') + "/>", rest / length) + "<" + std::string (rest % length + (size_t) extra, 'n') + "/>");
          } },
        { "document bytes",
          [&] (int extra)
          {
              const std::string open = "<r a=\"", close = "\"/>";
              // The padding is sized so that open, padding and close total exactly
              // maxDocumentBytes, and extra adds one byte.
              return open + std::string (SafeXml::maxDocumentBytes - open.size() - close.size() + (size_t) extra, 'Q') + close;
          } },
    };
    for (const auto& [bound, make] : cases)
    {
        // Testing at the bound and one past it catches an off-by-one in either direction for every
        // limit.
        expectRead (make (0), true, std::string ("at the bound of ") + bound);
        expectRead (make (1), false, std::string ("beyond the bound of ") + bound);
    }
}

TEST (SafeXml, RefusesDamagedOrHostileDocumentsBeforeParsing)
{
    std::string deep;
    // 200000 opening tags, far past maxDepth and never closed.
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";

    // Cases span truncation, unterminated comments and CDATA, mismatched tags and excess depth.
    // They also span DTD entity expansion, declarations inside elements, and references that are
    // undefined, unterminated, zero, surrogate or out of range. The rest are bad syntax, invalid
    // UTF-8 and an attribute repeated on a child element.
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
        { "an attribute given twice", "<Morvel a=\"1\" b=\"\"><c x='1' y='&amp;' x=\"2\"/></Morvel>" },
    };
    for (const auto& [what, text] : cases)
        expectRead (text, false, what);

    // A null pointer with a nonzero length gives null.
    EXPECT_EQ (SafeXml::parse (nullptr, 10), nullptr);
}

TEST (SafeXml, Utf8Validation)
{
    // The valid cases are the lowest and highest sequences of two, three and four bytes. The
    // invalid ones are overlong forms, a lead byte beyond the Unicode range, a byte never allowed,
    // and a sequence cut off at the end.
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
