/*
 * Checks a Base64 codec in three ways: its encoder, its strict decoder and its tolerant decoder.
 * The strict decoder returns whether the text was valid and, on failure, leaves its output string
 * as it was. The tolerant decoder returns the bytes of the whole four-character groups before the
 * first character outside the alphabet. JUCE's encoder serves as the reference for the encoded
 * text.
 */
#include "services/Base64.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

TEST (Base64, EncodesAndDecodesTheStandardVectors)
{
    const std::pair<const char*, const char*> cases[] = {
        { "", "" }, { "f", "Zg==" }, { "fo", "Zm8=" }, { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" }, { "fooba", "Zm9vYmE=" }, { "foobar", "Zm9vYmFy" },
    };
    for (const auto& [bytes, text] : cases)
    {
        EXPECT_EQ (Base64::encode (std::string_view (bytes)), text);
        // The preset text shows that a successful decode replaces the output; the empty case must
        // overwrite it with an empty string.
        std::string decoded = "untouched";
        EXPECT_TRUE (Base64::decode (text, decoded)) << text;
        EXPECT_EQ (decoded, bytes);
        EXPECT_EQ (Base64::decodeTolerant (text), bytes);
    }

    // All 256 byte values in order, so the encoded text must use both '+' and '/', the alphabet's
    // last two characters.
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += (char) i;
    const auto text = Base64::encode (all);
    EXPECT_NE (text.find ('+'), std::string::npos);
    EXPECT_NE (text.find ('/'), std::string::npos);
    std::string decoded;
    ASSERT_TRUE (Base64::decode (text, decoded));
    EXPECT_EQ (decoded, all);

    // The text stored states have always held: JUCE's encoder's, every byte in every place.
    for (std::size_t size = 0; size <= all.size(); ++size)
        for (std::size_t start : { (std::size_t) 0, all.size() - size })
            ASSERT_EQ (Base64::encode (all.data() + start, size), juce::Base64::toBase64 (all.data() + start, size).toStdString()) << size;
}

// In the cases below, "Zm9vYm" keeps only its first whole group, giving three bytes, and
// "SGVsbG8gV29ybGQ!!" has twelve valid characters before the '!', giving three groups of three
// bytes each.
TEST (Base64, StrictDecodingRefusesAnythingElseAndTolerantDecodingKeepsWholeGroups)
{
    // text, bytes of the whole groups before the first character outside the alphabet
    const std::pair<const char*, const char*> cases[] = {
        { "Zg=", "" },
        { "Zg", "" },
        { "Z===", "" },
        { "====", "" },
        { "Zm=v", "" },
        { "Zm9v!Ymfy", "foo" },
        { "Zm9vYm", "foo" },
        { "Zm9vYg=x", "foo" },
        { "Zm9v Zm9v", "foo" },
        { "SGVsbG8gV29ybGQ!!", "Hello Wor" },
        { "Zm9v\xc3\xa9", "foo" },
    };
    for (const auto& [text, prefix] : cases)
    {
        std::string out = "untouched";
        EXPECT_FALSE (Base64::decode (text, out)) << text;
        // A refused strict decode must leave the output exactly as it was.
        EXPECT_EQ (out, "untouched");
        EXPECT_EQ (Base64::decodeTolerant (text), prefix) << text;
    }
}
