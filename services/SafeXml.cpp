#include "services/SafeXml.h"

#include <array>
#include <cstring>
#include <limits>
#include <string_view>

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

// One pass over the bytes that checks the document's structure the way JUCE's parser will
// walk it. Everything it does not know is refused, so JUCE never meets a construct that
// could open elements this pass did not count.
class Scanner
{
public:
    Scanner (const char* first, const char* last) : p (first), end (last) {}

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

    // "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" or a character reference to a valid,
    // non-zero code point; p stands on the "&".
    bool readReference()
    {
        for (const std::string_view entity : { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" })
            if (startsWith (entity))
            {
                p += entity.size();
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
        return true;
    }

    bool readAttributeValue()
    {
        const char quote = *p++;
        while (p < end && *p != quote)
        {
            if (*p == '<')
                return false;
            if (*p == '&')
            {
                if (! readReference())
                    return false;
            }
            else
            {
                ++p;
            }
        }
        if (p >= end)
            return false;
        ++p;
        return true;
    }

    // The start tag of an element; p stands on its "<". Sets empty for "/>".
    bool readStartTag (std::string_view& name, bool& empty)
    {
        ++p;
        name = readName();
        for (;;)
        {
            const char* beforeSpaces = p;
            skipSpaces();
            if (startsWith ("/>"))
            {
                p += 2;
                empty = true;
                return true;
            }
            if (p < end && *p == '>')
            {
                ++p;
                empty = false;
                return true;
            }
            if (p == beforeSpaces || p >= end || ! isNameStart (*p))
                return false;
            readName();
            skipSpaces();
            if (p >= end || *p != '=')
                return false;
            ++p;
            skipSpaces();
            if (p >= end || (*p != '"' && *p != '\''))
                return false;
            if (! readAttributeValue())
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
                if (! readReference())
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
                p += 9;
                if (! skipPast ("]]>"))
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
};
} // namespace

std::unique_ptr<juce::XmlElement> parse (const void* data, std::size_t size)
{
    if (data == nullptr || size == 0 || size > (std::size_t) std::numeric_limits<int>::max())
        return nullptr;

    const auto* begin = static_cast<const char*> (data);
    const auto* end = static_cast<const char*> (std::memchr (begin, 0, size));
    if (end == nullptr)
        end = begin + size;
    if (end - begin >= 3 && std::memcmp (begin, "\xef\xbb\xbf", 3) == 0)
        begin += 3;

    const char* rootEnd = Scanner (begin, end).findEndOfRoot();
    if (rootEnd == nullptr || ! isValidUtf8 (begin, (std::size_t) (rootEnd - begin)))
        return nullptr;

    juce::XmlDocument document (juce::String::fromUTF8 (begin, (int) (rootEnd - begin)));
    return document.getDocumentElement();
}

std::unique_ptr<juce::XmlElement> parse (const std::string& text)
{
    return parse (text.data(), text.size());
}
} // namespace SafeXml
