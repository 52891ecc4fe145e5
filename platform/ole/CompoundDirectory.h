// Our own pass over a compound file's directory, before the structured-file library is given the
// file, and after it has written one.
//
// The library reads a directory recursively and keeps each storage's children in a sorted list it
// walks by index, so a directory with a long sibling chain exhausts the stack and a wide one
// takes time quadratic in its width. The pass below walks the directory iteratively, in time
// linear in the file's size, and refuses what is beyond the bounds as damaged, so that the
// library is only ever asked to read a directory of bounded shape.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/ole/Storage.h"

namespace ondrel::storage {

// A directory that a well-formed file of any use to a host stays far inside; the stack the
// library's reader takes grows with the links from the root to an entry, a few hundred bytes each.
constexpr std::size_t MaxDirectoryEntries = 16384;  // streams and storages in the whole file
constexpr std::size_t MaxStorageChildren = 4096;    // elements directly inside one storage
constexpr std::size_t MaxSiblingDepth = 1024;       // depth of one storage's sibling tree
constexpr std::size_t MaxStorageDepth = 64;         // storages inside storages
constexpr std::size_t MaxLinkDepth = 2048;          // sibling and child links from the root to any entry

// S_OK when the directory of the compound file in data (its signature already checked) can be
// walked within the bounds; STG_E_DOCFILECORRUPT when the header, the allocation table or the
// directory is damaged, a link leads outside the directory or back to an entry already reached,
// or the directory is beyond a bound.
HRESULT CheckCompoundDirectory(const BYTE* data, std::size_t size);

// Rebuilds every storage's sibling tree in a compound file as a balanced red-black tree in the
// format's name order. The library writes each storage's children as one chain, which is valid
// but as deep as the storage is wide; balanced, a file of thousands of elements reads within the
// bounds above. STG_E_DOCFILECORRUPT when the file cannot be walked.
HRESULT BalanceCompoundDirectory(std::vector<BYTE>& file);

}  // namespace ondrel::storage
