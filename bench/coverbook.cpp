// The memory that Discord's cover lookup keeps for its albums: the heap in use before and after
// the book holds 100, then 500 albums (its bound), each with a cover address of the catalogue's
// length, and the heap per album. Side by side: the same albums kept as "none found".
//
//   quillcast-coverbench

#include "common/coverlookup.h"

#include <malloc.h>

#include <cstdio>
#include <string>

namespace {

std::size_t heapInUse()
{
    return mallinfo2().uordblks;
}

CoverQuery album(int index)
{
    return {{"Artist Name " + std::to_string(index)},
            "An Album Title of Some Length (Deluxe Edition) " + std::to_string(index)};
}

// The heap that a book of `count` albums takes, with covers or with "none found".
std::size_t bookBytes(int count, bool found)
{
    const std::size_t before = heapInUse();
    CoverBook book(kCoversKept);
    for (int index = 0; index < count; ++index) {
        book.keep(album(index),
                  found ? "https://is1-ssl.mzstatic.com/image/thumb/Music115/v4/ab/cd/ef/"
                          "abcdef01-2345-6789-abcd-ef0123456789/" +
                              std::to_string(index) + "/512x512bb.jpg"
                        : std::string());
    }
    return heapInUse() - before;
}

} // namespace

int main()
{
    std::printf("Discord's cover lookup, the albums kept (heap in use, mallinfo2)\n");
    for (const int count : {100, int(kCoversKept)}) {
        const std::size_t found = bookBytes(count, true);
        const std::size_t none = bookBytes(count, false);
        std::printf("  %3d albums: with covers %7.1f KiB (%4zu B each)   \"none found\" %7.1f KiB "
                    "(%4zu B each)   ratio %.2f\n",
                    count, double(found) / 1024, found / std::size_t(count), double(none) / 1024,
                    none / std::size_t(count), double(found) / double(none));
    }
}
