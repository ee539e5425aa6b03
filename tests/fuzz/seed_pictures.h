// Picture files for the seed corpus of fuzz_picture_file: PNG, JPEG and
// BMP in their common kinds, and a JPEG whose Huffman table declares more
// codes than a table holds.
#ifndef NEP_TESTS_FUZZ_SEED_PICTURES_H
#define NEP_TESTS_FUZZ_SEED_PICTURES_H

#include <stdint.h>

#include <vector>

std::vector<std::vector<uint8_t>> PictureSeeds();

#endif
