#include "services/SafeXml.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace SafeXml
{
std::size_t validUtf8Prefix (const char* data, std::size_t size)
{
    const auto* begin = reinterpret_cast<const unsigned char*> (data);
    const auto* end = begin + size;
    const auto* p = begin;
    for (const unsigned char* start = p; p < end; start = p)
    {
        const auto invalid = [&] { return (std::size_t) (start - begin); };
        const unsigned c = *p++;
        if (c < 0x80)
            continue;

        int extra = 0;
        unsigned codePoint = 0;
        unsigned minimum = 0;
        if (c >= 0xc2 && c <= 0xdf)
        {
            extra = 1;
            codePoint = c & 0x1f;
            minimum = 0x80;
        }
        else if (c >= 0xe0 && c <= 0xef)
        {
            extra = 2;
            codePoint = c & 0x0f;
            minimum = 0x800;
        }
        else if (c >= 0xf0 && c <= 0xf4)
        {
            extra = 3;
            codePoint = c & 0x07;
            minimum = 0x10000;
        }
        else
        {
            return invalid(); // a continuation byte, an overlong lead (c0, c1) or beyond U+10FFFF
        }

        if (end - p < extra)
            return invalid();
        for (int i = 0; i < extra; ++i)
        {
            const unsigned next = *p++;
            if ((next & 0xc0) != 0x80)
                return invalid();
            codePoint = (codePoint << 6) | (next & 0x3f);
        }
        if (codePoint < minimum || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return invalid();
    }
    return size;
}

bool isValidUtf8 (const char* data, std::size_t size)
{
    return validUtf8Prefix (data, size) == size;
}

namespace
{
bool isSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isNameStart (char c)
{
    const auto u = (unsigned char) c;
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}

bool isNameChar (char c)
{
    return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

void appendUtf8 (std::string& out, unsigned long codePoint)
{
    if (codePoint < 0x80)
    {
        out += (char) codePoint;
        return;
    }
    if (codePoint < 0x800)
    {
        out += (char) (0xc0 | (codePoint >> 6));
    }
    else
    {
        if (codePoint < 0x10000)
        {
            out += (char) (0xe0 | (codePoint >> 12));
        }
        else
        {
            out += (char) (0xf0 | (codePoint >> 18));
            out += (char) (0x80 | ((codePoint >> 12) & 0x3f));
        }
        out += (char) (0x80 | ((codePoint >> 6) & 0x3f));
    }
    out += (char) (0x80 | (codePoint & 0x3f));
}

// An attribute value that held references: JUCE gets it empty and the decoded text is set
// afterwards.
struct DecodedValue
{
    int element; // the element's place among all elements, in document order
    std::string_view name;
    const char* begin; // the value between its quotes in the document
    const char* end;
    std::string text;
};

// One pass over the bytes that checks the document's structure the way JUCE's parser will
// walk it. Everything it does not know is refused, so JUCE never meets a construct that
// could open elements this pass did not count.
class Scanner
{
public:
    Scanner (const char* first, const char* last) : p (first), end (last) {}

    std::vector<DecodedValue> decodedValues;

    // The end of the root element, or null when the document is refused.
    const char* findEndOfRoot()
    {
        if (! skipMisc() || p >= end || *p != '<' || ! isNameStart (at (1)) || ! readElement())
            return nullptr;
        return p;
    }

private:
    char at (std::ptrdiff_t offset) const { return end - p > offset ? p[offset] : 0; }

    bool startsWith (std::string_view text) const
    {
        return (std::size_t) (end - p) >= text.size() && std::memcmp (p, text.data(), text.size()) == 0;
    }

    // Moves p past the first occurrence of the terminator; false when there is none.
    bool skipPast (std::string_view terminator)
    {
        const std::string_view rest (p, (std::size_t) (end - p));
        const auto found = rest.find (terminator);
        if (found == std::string_view::npos)
            return false;
        p += found + terminator.size();
        return true;
    }

    void skipSpaces()
    {
        while (p < end && isSpace (*p))
            ++p;
    }

    // Blanks, comments and processing instructions outside the root element.
    bool skipMisc()
    {
        for (;;)
        {
            skipSpaces();
            if (startsWith ("<!--"))
            {
                p += 4;
                if (! skipPast ("-->"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                p += 2;
                if (! skipPast ("?>"))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    std::string_view readName()
    {
        const char* start = p;
        while (p < end && isNameChar (*p))
            ++p;
        return { start, (std::size_t) (p - start) };
    }

    // An element or attribute name as JUCE's name pool will take it.
    bool isAcceptedName (std::string_view name)
    {
        nameBytes += name.size();
        if (nameBytes > maxNameBytes)
            return false;
        if ((int) names.size() < maxDistinctNames)
            names.insert (name);
        else if (names.count (name) == 0)
            return false;
        return true;
    }

    // "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" or a character reference to a valid,
    // non-zero code point; p stands on the "&". The character is appended to decoded, if given.
    bool readReference (std::string* decoded)
    {
        static constexpr std::pair<std::string_view, char> entities[] = {
            { "&amp;", '&' }, { "&lt;", '<' }, { "&gt;", '>' }, { "&quot;", '"' }, { "&apos;", '\'' }
        };
        for (const auto& [entity, character] : entities)
            if (startsWith (entity))
            {
                p += entity.size();
                if (decoded != nullptr)
                    *decoded += character;
                return true;
            }
        if (at (1) != '#')
            return false;

        p += 2;
        const bool hex = p < end && *p == 'x';
        if (hex)
            ++p;
        unsigned long codePoint = 0;
        int digits = 0;
        for (; p < end && *p != ';'; ++p, ++digits)
        {
            int digit = -1;
            if (*p >= '0' && *p <= '9')
                digit = *p - '0';
            else if (hex && *p >= 'a' && *p <= 'f')
                digit = *p - 'a' + 10;
            else if (hex && *p >= 'A' && *p <= 'F')
                digit = *p - 'A' + 10;
            // JUCE reads at most six hex or twelve decimal digits; seven either way suffice.
            if (digit < 0 || digits >= 7)
                return false;
            codePoint = codePoint * (hex ? 16u : 10u) + (unsigned long) digit;
        }
        if (p >= end || digits == 0 || codePoint == 0 || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;
        ++p;
        if (decoded != nullptr)
            appendUtf8 (*decoded, codePoint);
        return true;
    }

    // p stands on the opening quote. A value with references is decoded into decodedValues.
    bool readAttributeValue (std::string_view name)
    {
        const char quote = *p++;
        const char* const begin = p;
        std::string decoded;
        bool hasReferences = false;
        while (p < end && *p != quote)
        {
            if (*p == '<')
                return false;
            if (*p == '&')
            {
                if (! hasReferences)
                    decoded.assign (begin, p);
                hasReferences = true;
                if (! readReference (&decoded))
                    return false;
                continue;
            }
            const char* const run = p;
            while (p < end && *p != quote && *p != '&' && *p != '<')
                ++p;
            if (hasReferences)
                decoded.append (run, p);
        }
        if (p >= end)
            return false;
        if (hasReferences)
            decodedValues.push_back ({ elements - 1, name, begin, p, std::move (decoded) });
        ++p;
        return true;
    }

    // Whether the start tag's attribute names are all different.
    bool hasDistinctAttributes()
    {
        if (tagAttributes.size() < 2)
            return true;
        std::sort (tagAttributes.begin(), tagAttributes.end());
        return std::adjacent_find (tagAttributes.begin(), tagAttributes.end()) == tagAttributes.end();
    }

    // The start tag of an element; p stands on its "<". Sets empty for "/>".
    bool readStartTag (std::string_view& name, bool& empty)
    {
        ++p;
        name = readName();
        if (++elements + cdataSections > maxElements || ! isAcceptedName (name))
            return false;
        tagAttributes.clear();
        for (;;)
        {
            const char* beforeSpaces = p;
            skipSpaces();
            if (startsWith ("/>") || (p < end && *p == '>'))
            {
                empty = *p == '/';
                p += empty ? 2 : 1;
                return hasDistinctAttributes();
            }
            if (p == beforeSpaces || p >= end || ! isNameStart (*p))
                return false;
            const auto attribute = readName();
            if (++attributes > maxAttributes || ! isAcceptedName (attribute))
                return false;
            tagAttributes.push_back (attribute);
            if ((int) tagAttributes.size() > maxAttributesPerElement)
                return false;
            skipSpaces();
            if (p >= end || *p != '=')
                return false;
            ++p;
            skipSpaces();
            if (p >= end || (*p != '"' && *p != '\''))
                return false;
            if (! readAttributeValue (attribute))
                return false;
        }
    }

    // A whole element from its start tag to its end tag, without recursion.
    bool readElement()
    {
        std::array<std::string_view, maxDepth> open;
        int depth = 0;

        std::string_view name;
        bool empty = false;
        if (! readStartTag (name, empty))
            return false;
        if (empty)
            return true;
        open[(size_t) depth++] = name;

        while (depth > 0)
        {
            if (p >= end)
                return false;
            if (*p == '&')
            {
                // JUCE's parser reads references in text in linear time.
                if (! readReference (nullptr))
                    return false;
                continue;
            }
            if (*p != '<')
            {
                ++p;
                continue;
            }

            if (startsWith ("<!--"))
            {
                p += 4;
                if (! skipPast ("-->"))
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                // Each section becomes a node of the tree, as an element does.
                p += 9;
                if (++cdataSections + elements > maxElements || ! skipPast ("]]>"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                // JUCE's parser loops for ever on a processing instruction inside an element
                // when text follows it; no document of ours has one there.
                return false;
            }
            else if (startsWith ("</"))
            {
                p += 2;
                const auto closing = readName();
                skipSpaces();
                if (closing != open[(size_t) depth - 1] || p >= end || *p != '>')
                    return false;
                ++p;
                --depth;
            }
            else if (isNameStart (at (1)))
            {
                if (! readStartTag (name, empty))
                    return false;
                if (! empty)
                {
                    if (depth == maxDepth)
                        return false;
                    open[(size_t) depth++] = name;
                }
            }
            else
            {
                // DTDs, declarations and stray "<" characters.
                return false;
            }
        }
        return true;
    }

    const char* p;
    const char* end;
    int elements = 0;
    int cdataSections = 0;
    int attributes = 0;
    std::size_t nameBytes = 0;
    std::unordered_set<std::string_view> names;
    std::vector<std::string_view> tagAttributes;
};

// A document that passed every check: its text from begin to the end of its root element.
struct CheckedDocument
{
    const char* begin = nullptr;
    const char* end = nullptr;
    std::vector<DecodedValue> decodedValues;
};

thread_local std::uint64_t documentsRead = 0;

std::optional<CheckedDocument> check (const void* data, std::size_t size)
{
    ++documentsRead;
    if (data == nullptr || size == 0)
        return std::nullopt;

    const auto* begin = static_cast<const char*> (data);
    // The text ends at the first zero byte; the bound applies to that text.
    const auto* zero = static_cast<const char*> (std::memchr (begin, 0, std::min (size, maxDocumentBytes + 1)));
    const auto length = zero != nullptr ? (std::size_t) (zero - begin) : size;
    if (length > maxDocumentBytes)
        return std::nullopt;
    const auto* end = begin + length;
    if (end - begin >= 3 && std::memcmp (begin, "\xef\xbb\xbf", 3) == 0)
        begin += 3;

    Scanner scanner (begin, end);
    const char* rootEnd = scanner.findEndOfRoot();
    if (rootEnd == nullptr || ! isValidUtf8 (begin, (std::size_t) (rootEnd - begin)))
        return std::nullopt;
    return CheckedDocument { begin, rootEnd, std::move (scanner.decodedValues) };
}

// Sets the values that JUCE was given empty, walking the elements in document order as the
// scanner counted them. The nesting is at most maxDepth deep.
class DecodedValueSetter
{
public:
    explicit DecodedValueSetter (const std::vector<DecodedValue>& decoded) : values (decoded) {}

    void setIn (juce::XmlElement& element)
    {
        const int mine = index++;
        for (; next < values.size() && values[next].element == mine; ++next)
        {
            const auto& value = values[next];
            element.setAttribute (identifierOf (value.name), juce::String::fromUTF8 (value.text.data(), (int) value.text.size()));
        }
        for (auto* child : element.getChildIterator())
        {
            if (next >= values.size())
                return;
            if (! child->isTextElement())
                setIn (*child);
        }
    }

private:
    // Each name is looked up in JUCE's name pool once.
    const juce::Identifier& identifierOf (std::string_view name)
    {
        auto found = identifiers.find (name);
        if (found == identifiers.end())
            found = identifiers.emplace (name, juce::String::fromUTF8 (name.data(), (int) name.size())).first;
        return found->second;
    }

    const std::vector<DecodedValue>& values;
    int index = 0;
    std::size_t next = 0;
    std::unordered_map<std::string_view, juce::Identifier> identifiers;
};
} // namespace

std::unique_ptr<juce::XmlElement> parse (const void* data, std::size_t size)
{
    const auto document = check (data, size);
    if (! document)
        return nullptr;

    const auto& decoded = document->decodedValues;
    juce::String text;
    if (decoded.empty())
    {
        text = juce::String::fromUTF8 (document->begin, (int) (document->end - document->begin));
    }
    else
    {
        // JUCE reads the values with references as empty ones.
        std::string withoutReferences;
        withoutReferences.reserve ((std::size_t) (document->end - document->begin));
        const char* copied = document->begin;
        for (const auto& value : decoded)
        {
            withoutReferences.append (copied, value.begin);
            copied = value.end;
        }
        withoutReferences.append (copied, document->end);
        text = juce::String::fromUTF8 (withoutReferences.data(), (int) withoutReferences.size());
    }

    auto root = juce::XmlDocument (text).getDocumentElement();
    if (root != nullptr && ! decoded.empty())
        DecodedValueSetter (decoded).setIn (*root);
    return root;
}

std::unique_ptr<juce::XmlElement> parse (const std::string& text)
{
    return parse (text.data(), text.size());
}

bool isReadable (const void* data, std::size_t size)
{
    return check (data, size).has_value();
}

std::uint64_t documentsReadOnThisThread()
{
    return documentsRead;
}
} // namespace SafeXml
