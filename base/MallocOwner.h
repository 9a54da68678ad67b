// MallocOwner: owner of a block from the C heap, freed with free() when the owner goes. For
// blocks that C libraries hand out that way (libexif's saved data, for one); the program's own
// memory lives in std::vector or std::unique_ptr with new.
//
//     MallocOwner<unsigned char> saved;
//     exif_data_save_data(exif, &raw, &size);
//     saved.reset(raw);
#pragma once

#include <cstdlib>
#include <memory>

struct MallocFree {
    void operator()(void* block) const noexcept { std::free(block); }
};

template <typename T>
using MallocOwner = std::unique_ptr<T, MallocFree>;
