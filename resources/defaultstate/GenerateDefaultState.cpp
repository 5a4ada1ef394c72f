// Writes the default state document: morvel_generate_default_state <output file>
#include "resources/defaultstate/DefaultStateRecipe.h"

#include <cstdio>
#include <fstream>

// The process exits with 2 for a wrong argument count, 1 when the file cannot be written, and 0 on
// success.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    const auto text = createDefaultStateText();
    // Binary mode writes the text byte for byte with no newline translation, and trunc replaces
    // any older file.
    std::ofstream out (argv[1], std::ios::binary | std::ios::trunc);
    out.write (text.data(), (std::streamsize) text.size());
    // Closing flushes the buffer first, so the check below also catches a failed final write.
    out.close();
    if (! out)
    {
        std::fprintf (stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf ("%s: %zu bytes\n", argv[1], text.size());
    return 0;
}
