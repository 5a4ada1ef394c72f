#include "services/Base64.h"

namespace Base64
{
namespace
{
int valueOf (char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Whole groups of alphabet characters only (the caller has checked them).
void decodeGroups (std::string_view text, std::string& out)
{
    for (std::size_t i = 0; i + 4 <= text.size(); i += 4)
    {
        const auto bits = (unsigned long) valueOf (text[i]) << 18 | (unsigned long) valueOf (text[i + 1]) << 12
                          | (unsigned long) valueOf (text[i + 2]) << 6 | (unsigned long) valueOf (text[i + 3]);
        out += (char) ((bits >> 16) & 0xff);
        out += (char) ((bits >> 8) & 0xff);
        out += (char) (bits & 0xff);
    }
}
} // namespace

std::string encode (const void* data, std::size_t size)
{
    // Written straight into its place: JUCE's encoder goes through a stream four characters
    // at a time and copies the text twice more, which a long comment made slow.
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* bytes = static_cast<const unsigned char*> (data);
    std::string text ((size + 2) / 3 * 4, '=');
    char* out = text.data();
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3)
    {
        const auto bits = (unsigned) bytes[i] << 16 | (unsigned) bytes[i + 1] << 8 | (unsigned) bytes[i + 2];
        *out++ = alphabet[bits >> 18];
        *out++ = alphabet[(bits >> 12) & 0x3f];
        *out++ = alphabet[(bits >> 6) & 0x3f];
        *out++ = alphabet[bits & 0x3f];
    }
    if (i < size)
    {
        // One or two bytes left: two or three characters, then the padding already in place.
        const auto bits = (unsigned) bytes[i] << 16 | (i + 1 < size ? (unsigned) bytes[i + 1] << 8 : 0u);
        *out++ = alphabet[bits >> 18];
        *out++ = alphabet[(bits >> 12) & 0x3f];
        if (i + 1 < size)
            *out = alphabet[(bits >> 6) & 0x3f];
    }
    return text;
}

std::string encode (std::string_view bytes)
{
    return encode (bytes.data(), bytes.size());
}

bool decode (std::string_view text, std::string& out)
{
    if (text.size() % 4 != 0)
        return false;
    std::size_t padding = 0;
    if (! text.empty() && text.back() == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    const auto body = text.substr (0, text.size() - padding);
    for (const char c : body)
        if (valueOf (c) < 0)
            return false;

    std::string bytes;
    bytes.reserve (text.size() / 4 * 3);
    const auto whole = body.size() / 4 * 4;
    decodeGroups (body.substr (0, whole), bytes);
    if (padding > 0)
    {
        // The last group with its "=" read as zero bits; only its leading bytes count.
        std::string last (body.substr (whole));
        last.append (padding, 'A');
        decodeGroups (last, bytes);
        bytes.resize (bytes.size() - padding);
    }
    out = std::move (bytes);
    return true;
}

std::string decodeTolerant (std::string_view text)
{
    std::string bytes;
    if (decode (text, bytes))
        return bytes;
    std::size_t valid = 0;
    while (valid < text.size() && valueOf (text[valid]) >= 0)
        ++valid;
    decodeGroups (text.substr (0, valid / 4 * 4), bytes);
    return bytes;
}
} // namespace Base64
